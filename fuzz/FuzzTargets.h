#pragma once

#include "TeskelAudioProcessor.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

// The process takes the locale of its environment, as hosts built on GTK or
// Qt do: fuzz/run.sh runs the state targets once more under C.UTF-8.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::setlocale (LC_ALL, "");
    return 0;
}

// One processor for the whole run, as in the program, and the invariant every
// input must keep: each parameter finite and inside its range. Both live until
// the process ends: the framework's own statics go first at exit.
inline TeskelAudioProcessor& fuzzedProcessor()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new TeskelAudioProcessor();
    juce::ignoreUnused (juce);
    return *processor;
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
