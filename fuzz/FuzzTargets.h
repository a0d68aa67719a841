#pragma once

#include "TeskelAudioProcessor.h"

#include <cmath>
#include <cstdlib>

// One processor for the whole run, as in the program, and the invariant every
// input must keep: each parameter finite and inside its range.
inline TeskelAudioProcessor& fuzzedProcessor()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static TeskelAudioProcessor processor;
    return processor;
}

inline void checkParameters (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto value = ranged->convertFrom0to1 (ranged->getValue());
            const auto& range = ranged->getNormalisableRange();
            if (! std::isfinite (value) || value < range.start || value > range.end)
                std::abort();
        }

    // A state the processor writes is always one it can read back.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
}
