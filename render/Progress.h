#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

// One line on a terminal, redrawn a few times a second: how far, where in the
// sequence, how fast against real time, and how long is left.
class ProgressLine
{
public:
    ProgressLine (juce::int64 totalFrames, double sampleRate);
    ~ProgressLine(); // clears the line

    static bool wanted (bool quiet); // a terminal, and not asked to be quiet

    void update (juce::int64 framesDone);

private:
    juce::int64 total;
    double rate;
    std::chrono::steady_clock::time_point started, lastDrawn;
    bool drawn = false;
};
