// Loads the built plug-in through the framework's own hosting classes, checks
// what a host sees of its parameters, sets them, moves the state to a second
// instance through the host's state calls, and renders a WAV file with it.
//   plugin_host_check <VST3|LV2> <file or URI> <search folder> <in.wav> <out.wav> [id=value ...]
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <map>

namespace
{
// What the host must see of one parameter. Range and default are in the parameter's own units,
// while hosts exchange values from 0 to 1, so main converts before it compares or sets.
struct Expected
{
    const char* name;
    float minimum, maximum, defaultValue;
    // Compared character for character, and only for VST3.
    const char* defaultText;
};

// Keyed by the id used in id=value arguments and messages; the plug-in's parameters are found by
// display name instead. A row added here also needs the literal 6 in main's count check changed.
const std::map<juce::String, Expected> expectedParameters {
    { "input", { "Input", -24.0f, 24.0f, 0.0f, "0.0" } },
    { "carrier", { "Carrier", 20.0f, 1000.0f, 220.0f, "220.0" } },
    { "beat", { "Binaural Difference", 0.5f, 40.0f, 8.0f, "8.0" } },
    { "tone", { "Tone Level", -60.0f, 0.0f, -24.0f, "-24.0" } },
    { "mix", { "Wet Mix", 0.0f, 100.0f, 100.0f, "100.0" } },
    { "output", { "Output", -24.0f, 12.0f, 0.0f, "0.0" } },
};

int failures = 0;

// Counts a failure and carries on, so one run reports all mismatches it reaches. It doesn't stop
// the caller, which must still test a pointer before using it.
void check (bool ok, const juce::String& what)
{
    if (! ok)
    {
        ++failures;
        std::cerr << "FAIL: " << what << "\n";
    }
}

// The name must match exactly, and the first match wins. The plug-in owns the result, which is
// valid only while the instance lives; nullptr means no such parameter.
juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Returns nullptr after printing the host's error, so callers must test the result.
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::PluginDescription& description, double rate)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, 512, error);
    if (instance == nullptr)
        std::cerr << "cannot load: " << error << "\n";
    return instance;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the plug-in instances that need JUCE's
    // message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    // argc counts the program name too, so five required arguments make 6 and the settings start
    // at argv[6].
    if (argc < 6)
    {
        std::cerr << "usage: plugin_host_check <VST3|LV2> <file or URI> <search folder> <in.wav> <out.wav> [id=value ...]\n";
        return 2;
    }

    const juce::String formatName (argv[1]), identifier (argv[2]), searchFolder (argv[3]);
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == formatName)
            format = f;

    if (format == nullptr)
    {
        std::cerr << "no " << formatName << " hosting in this build\n";
        return 2;
    }

    // The returned list isn't used. An LV2 URI names no folder, so this argument alone says where
    // to look, and the search has to come before the lookup by identifier.
    format->searchPathsForPlugins (juce::FileSearchPath (searchFolder), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, identifier);

    if (found.isEmpty())
    {
        std::cerr << "plug-in not found: " << identifier << "\n";
        return 1;
    }

    // Refers into found, which must outlive both load calls below.
    const auto& description = *found.getFirst();
    check (description.name == "Orvantel", "plug-in name is " + description.name);
    check (description.manufacturerName == "Teskel Studios", "maker is " + description.manufacturerName);

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    {
        juce::WavAudioFormat wav;
        // The reader owns the stream once it opens; the true argument has the stream deleted if
        // opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (argv[4])), true));
        if (reader == nullptr)
            return 1;
        rate = reader->sampleRate;
        // The whole file is held in memory and later processed in place. Stereo input is expected:
        // both instances run 2 in, 2 out and the writer is made for 2 channels.
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    auto first = load (*format, description, rate);
    if (first == nullptr)
        return 1;

    // What a host shows: six parameters with their names, ranges and defaults.
    // The plug-in wrappers add a host bypass parameter of their own.
    juce::StringArray names;
    for (auto* p : first->getParameters())
        names.add (p->getName (100));
    // Does nothing if no such name is present, so the count of six suits both cases.
    names.removeString ("Bypass");
    check (names.size() == 6, "parameters: " + names.joinIntoString (", "));
    for (const auto& [id, e] : expectedParameters)
    {
        auto* p = findByName (*first, e.name);
        check (p != nullptr, juce::String ("no parameter named ") + e.name);
        if (p == nullptr)
            continue;
        // Assumes a linear range: carrier gives (220 - 20) / (1000 - 20) = 0.204.
        const float normalisedDefault = (e.defaultValue - e.minimum) / (e.maximum - e.minimum);
        check (std::abs (p->getValue() - normalisedDefault) < 1e-6f, id + " starts at " + juce::String (p->getValue()));
        check (std::abs (p->getDefaultValue() - normalisedDefault) < 1e-6f, id + " default " + juce::String (p->getDefaultValue()));
        if (formatName == "VST3")
            check (p->getCurrentValueAsText() == e.defaultText, id + " shows " + p->getCurrentValueAsText());
    }

    for (int i = 6; i < argc; ++i)
    {
        const juce::String setting (argv[i]);
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto it = expectedParameters.find (id);
        // An unknown id and a parameter the plug-in lacks both end as nullptr, counted as one
        // failure. The end() test comes first because it->second is invalid there.
        auto* p = it != expectedParameters.end() ? findByName (*first, it->second.name) : nullptr;
        check (p != nullptr, "cannot set " + setting);
        if (p != nullptr)
            p->setValueNotifyingHost ((setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue() - it->second.minimum) / (it->second.maximum - it->second.minimum));
    }

    // An LV2 plug-in hears of parameter changes in its run call: run one block.
    {
        first->setPlayConfigDetails (2, 2, rate, 512);
        first->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer none;
        // Must run before the state is taken, or an LV2 instance's state would miss the settings.
        // The output is discarded.
        first->processBlock (silence, none);
        first->releaseResources();
    }

    // The host's own state calls carry the settings to a fresh instance.
    juce::MemoryBlock state;
    first->getStateInformation (state);
    auto second = load (*format, description, rate);
    if (second == nullptr)
        return 1;
    // Restored before the first block, so the whole WAV is rendered with the carried settings.
    second->setStateInformation (state.getData(), (int) state.getSize());


    second->setPlayConfigDetails (2, 2, rate, 512);
    second->prepareToPlay (rate, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        // A view into audio, not a copy. The last block is shorter: 1300 samples run as 512, 512
        // and 276.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, std::min (512, audio.getNumSamples() - start));
        second->processBlock (block, midi);
    }
    second->releaseResources();

    // Checked after processing: an LV2 plug-in reports its parameters to the
    // host from its run call.
    for (const auto& [id, e] : expectedParameters)
        if (auto* a = findByName (*first, e.name); a != nullptr)
            if (auto* b = findByName (*second, e.name); b != nullptr)
                check (std::abs (a->getValue() - b->getValue()) < 1e-6f, id + " after restore: " + juce::String (b->getValue()) + " want " + juce::String (a->getValue()));

    {
        juce::File out (argv[5]);
        // FileOutputStream appends to an existing file, so an old one has to go first.
        out.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return 1;
        // The writer owns the stream only once it has been created. Releasing it earlier would
        // leak it on failure; not releasing it would delete it twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::cout << formatName << " host check: " << (failures == 0 ? "ok" : "FAILED") << "\n";
    // Exit code 1 covers failed checks and the early returns for loading, reading or writing; 2
    // means wrong usage or a format this build can't host.
    return failures == 0 ? 0 : 1;
}
