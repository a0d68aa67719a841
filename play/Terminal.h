#pragma once

#include <juce_core/juce_core.h>

// The player's terminal: keys as they are pressed (no Enter, no echo) and
// one status line rewritten in place, as wide as the terminal. Anything
// else (a pipe, a file, a service) gets neither. What was typed before the
// player started is not read as keys; after Ctrl-Z and fg the keys work again.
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

    // Quiet: keys, but no status line.
    explicit Terminal (bool quiet = false);
    ~Terminal(); // the terminal as it was

    bool showsStatus() const { return status; }

    // The next key pressed, waiting at most `milliseconds` for one.
    Key nextKey (int milliseconds);

    // The first part always (cut to the terminal's width), then each other
    // part while the line still fits.
    void showStatus (const juce::StringArray& parts);
    void endStatus(); // moves past the status line

private:
    void takeKeys();
    int width() const;

    bool keys = false, status = false, shown = false;
    struct Saved;
    std::unique_ptr<Saved> saved;
};
