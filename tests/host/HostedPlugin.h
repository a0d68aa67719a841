/*
 * Finds a plug-in by format and identifier, creates instances of it, and sets parameters and runs
 * audio on them. A table of expected names, ranges and defaults ties the short ids used by callers
 * to the names the plug-in shows, and the same ranges turn real values into normalised ones. The
 * loader searches once, in its constructor; each load then creates a fresh instance from the
 * description it kept.
 */
#pragma once

// Finding and loading the built plug-in through the framework's own hosting
// classes, and what a host should see of its parameters.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <map>

namespace hosting
{
struct ExpectedParameter
{
    const char* name;
    float minimum, maximum, defaultValue;
    const char* defaultText;
};

inline const std::map<juce::String, ExpectedParameter>& expectedParameters()
{
    static const std::map<juce::String, ExpectedParameter> table {
        { "input", { "Input", -24.0f, 24.0f, 0.0f, "0.0" } },
        { "carrier", { "Carrier", 20.0f, 1000.0f, 220.0f, "220.0" } },
        { "beat", { "Binaural Difference", 0.5f, 40.0f, 8.0f, "8.0" } },
        { "tone", { "Tone Level", -60.0f, 0.0f, -24.0f, "-24.0" } },
        { "mix", { "Wet Mix", 0.0f, 100.0f, 100.0f, "100.0" } },
        { "output", { "Output", -24.0f, 12.0f, 0.0f, "0.0" } },
    };
    return table;
}

// Counts failed checks and says what failed.
struct Checks
{
    int failures = 0;

    void operator() (bool ok, const juce::String& what)
    {
        if (! ok)
        {
            ++failures;
            std::cerr << "FAIL: " << what << "\n";
        }
    }
};

// Returns the first parameter whose full name matches, or null. The 100 is the longest name asked
// for, so that names are not shortened before the comparison.
inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Sets a parameter the way a host automates it: by its normalised value.
inline bool setValue (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
{
    const auto it = expectedParameters().find (id);
    auto* p = it != expectedParameters().end() ? findByName (plugin, it->second.name) : nullptr;
    // Linear over the expected range and not clamped: carrier at 510 gives (510 - 20) / (1000 -
    // 20) = 0.5.
    if (p != nullptr)
        p->setValueNotifyingHost ((value - it->second.minimum) / (it->second.maximum - it->second.minimum));
    return p != nullptr;
}

class Loader
{
public:
    Loader (const juce::String& formatName, const juce::String& identifier, const juce::String& searchFolder)
    {
        formats.addDefaultFormats();
        for (auto* f : formats.getFormats())
            if (f->getName() == formatName)
                format = f;

        // Leaves the description empty, so found() reports false.
        if (format == nullptr)
            return;

        format->searchPathsForPlugins (juce::FileSearchPath (searchFolder), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);
        if (! found.isEmpty())
            description = *found.getFirst();
    }

    bool found() const { return format != nullptr && description.name.isNotEmpty(); }
    const juce::PluginDescription& getDescription() const { return description; }

    // Needs found() to be true, as the format is used without a check. Returns null, with the
    // reason on stderr, when creation fails.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int blockSize)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, blockSize, error);
        if (instance == nullptr)
            std::cerr << "cannot load: " << error << "\n";
        return instance;
    }

private:
    juce::AudioPluginFormatManager formats;
    // Points at a format owned by the manager above, so it lives as long as this loader.
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
};

// Processes a whole buffer in blocks of the sizes given, round robin.
inline void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, const std::vector<int>& blockSizes)
{
    juce::MidiBuffer midi;
    for (int start = 0, i = 0; start < audio.getNumSamples(); ++i)
    {
        // The last block is cut to what is left: 100 frames with sizes 64 and 10 run as 64, 10 and
        // 26. The list must not be empty, and its sizes must be above 0 for start to advance.
        const int n = std::min (blockSizes[(size_t) i % blockSizes.size()], audio.getNumSamples() - start);
        // Refers to the caller's samples without copying, so the plug-in's output replaces the
        // input in the buffer.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        plugin.processBlock (block, midi);
        start += n;
    }
}
} // namespace hosting
