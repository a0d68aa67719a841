/*
 * Reads and writes a processor's parameters in real units and packs its saved state to and from
 * XML text, for tests. Parameter access goes through a lookup by id that throws when nothing
 * matches, so a misspelt id fails the test at once. The state helpers add or strip the binary
 * wrapping around the XML.
 */
#pragma once

#include "TeskelAudioProcessor.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support
{
using Settings = std::map<std::string, float>;

inline juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return *ranged;

    throw std::runtime_error ("no parameter " + id.toStdString());
}

// Moves a parameter the way a user or host does: through its normalised value.
inline void set (juce::AudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
    {
        auto& p = parameter (processor, id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
}

// Takes the base settings by value, so the caller's map is untouched; an id in both maps takes its
// value from the changes.
inline Settings with (Settings s, const Settings& changes)
{
    for (const auto& [id, v] : changes)
        s[id] = v;
    return s;
}

inline float value (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

inline Settings valuesOf (juce::AudioProcessor& processor)
{
    Settings s;
    for (const char* id : { "input", "carrier", "beat", "tone", "mix", "output" })
        s[id] = value (processor, id);
    return s;
}

inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Drops the two 4-byte integers in front and the closing zero byte, 9 bytes in all, so the blob
// must hold at least 9.
inline std::string xmlOf (const juce::MemoryBlock& blob)
{
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

inline juce::MemoryBlock blobOf (const std::string& xml)
{
    juce::MemoryBlock block;
    {
        // The stream's destructor trims the block to the bytes written, hence the inner scope
        // before the return.
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
    }
    return block;
}

inline void load (juce::AudioProcessor& processor, const std::string& xml)
{
    const auto blob = blobOf (xml);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace testing_support
