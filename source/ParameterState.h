#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state blob: "VC2!", a little-endian length, the parameter tree as one
// line of XML, and a zero byte. Loading never fails loudly: a blob that cannot
// be used leaves every parameter as it was.
namespace ParameterState
{
void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);
void load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
} // namespace ParameterState
