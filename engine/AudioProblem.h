#pragma once

#include <juce_core/juce_core.h>

namespace audio_files
{
// What went wrong with an audio file, as one line for the user.
struct Problem
{
    juce::String message;
};
} // namespace audio_files
