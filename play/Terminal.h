#pragma once

#include <juce_core/juce_core.h>

// The player's terminal: keys as they are pressed (no Enter, no echo) and
// one status line rewritten in place. Anything else (a pipe, a file, a
// service) gets neither.
class Terminal
{
public:
    enum Key
    {
        none,
        playPause,
        back,
        forward,
        quit
    };

    Terminal();
    ~Terminal(); // the terminal as it was

    bool showsStatus() const { return status; }

    // The next key pressed, waiting at most `milliseconds` for one.
    Key nextKey (int milliseconds);

    void showStatus (const juce::String& line);
    void endStatus(); // moves past the status line

private:
    bool keys = false, status = false, shown = false;
    struct Saved;
    std::unique_ptr<Saved> saved;
};
