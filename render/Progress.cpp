#include "Progress.h"

#include "Sequence.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

ProgressLine::ProgressLine (juce::int64 totalFrames, double sampleRate)
    : total (std::max<juce::int64> (1, totalFrames)), rate (sampleRate), started (std::chrono::steady_clock::now())
{
}

ProgressLine::~ProgressLine()
{
    if (drawn)
        std::fprintf (stderr, "\r%-79s\r", ""), std::fflush (stderr);
}

bool ProgressLine::wanted (bool quiet)
{
#if JUCE_WINDOWS
    return ! quiet && _isatty (_fileno (stderr));
#else
    return ! quiet && isatty (fileno (stderr));
#endif
}

void ProgressLine::update (juce::int64 framesDone)
{
    const auto now = std::chrono::steady_clock::now();
    if (drawn && now - lastDrawn < std::chrono::milliseconds (100) && framesDone < total)
        return;

    lastDrawn = now;
    drawn = true;

    const auto elapsed = std::chrono::duration<double> (now - started).count();
    const auto done = (double) framesDone / (double) total;
    const auto renderedSeconds = (double) framesDone / rate;
    const auto speed = elapsed > 0.0 ? renderedSeconds / elapsed : 0.0;
    const auto left = speed > 0.0 ? ((double) (total - framesDone) / rate) / speed : 0.0;

    constexpr int width = 20;
    const auto filled = (int) (done * width);
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled);

    const auto line = juce::String (done * 100.0, 1) + "% [" + bar + "] " + sequence::formatTime (renderedSeconds) + " / "
                      + sequence::formatTime ((double) total / rate) + "  " + juce::String (juce::roundToInt (speed)) + "x real time  "
                      + sequence::formatTime (left) + " left";
    std::fprintf (stderr, "\r%-79s", line.toRawUTF8());
    std::fflush (stderr);
}
