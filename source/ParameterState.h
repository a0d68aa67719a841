#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SafeXml.h"

#include <optional>
#include <string_view>

// The state blob: "VC2!", a little-endian length, the parameter tree as one
// line of XML, and a zero byte. Loading never fails loudly: a blob that cannot
// be used leaves every parameter as it was.
namespace ParameterState
{
void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

// Takes a blob, or leaves every parameter as it was and says why not.
std::optional<juce::String> load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

// The bounds a state's XML must keep, as read and as it will be written back.
SafeXml::Limits limits();

// The XML text inside a blob: nothing unless the blob is longer than its
// header, starts with "VC2!" and has a positive length field; then at most
// that many bytes, cut at the first zero byte.
std::optional<std::string_view> xmlTextOf (const void* data, int sizeInBytes);
} // namespace ParameterState
