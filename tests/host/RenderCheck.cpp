// Loads the built plug-in through the framework's own hosting classes, checks
// what a host sees of its parameters, sets them, moves the state to a second
// instance through the host's state calls, and renders a WAV file with it.
#include "RenderCheck.h"

namespace render_check
{
int run (hosting::Loader& loader, const juce::String& formatName, const juce::StringArray& args)
{
    hosting::Checks check;
    check (loader.getDescription().name == "Orvantel", "plug-in name is " + loader.getDescription().name);
    check (loader.getDescription().manufacturerName == "Teskel Studios", "maker is " + loader.getDescription().manufacturerName);

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (args[0])), true));
        if (reader == nullptr)
            return 1;
        rate = reader->sampleRate;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    auto first = loader.load (rate, 512);
    if (first == nullptr)
        return 1;

    // What a host shows: six parameters (the wrappers add a bypass of their
    // own) with their names, ranges and defaults.
    juce::StringArray names;
    for (auto* p : first->getParameters())
        names.add (p->getName (100));
    names.removeString ("Bypass");
    check (names.size() == 6, "parameters: " + names.joinIntoString (", "));

    for (const auto& [id, e] : hosting::expectedParameters())
    {
        auto* p = hosting::findByName (*first, e.name);
        check (p != nullptr, juce::String ("no parameter named ") + e.name);
        if (p == nullptr)
            continue;
        // An LV2 host names each parameter by a URI that ends in its ID.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && formatName == "LV2")
            check (hosted->getParameterID().endsWith (id), id + " has the host ID " + hosted->getParameterID());

        const float normalisedDefault = (e.defaultValue - e.minimum) / (e.maximum - e.minimum);
        check (std::abs (p->getValue() - normalisedDefault) < 1e-6f, id + " starts at " + juce::String (p->getValue()));
        check (std::abs (p->getDefaultValue() - normalisedDefault) < 1e-6f, id + " default " + juce::String (p->getDefaultValue()));
        if (formatName == "VST3")
        {
            check (p->getCurrentValueAsText() == e.defaultText, id + " shows " + p->getCurrentValueAsText());
            check (p->getText (0.0f, 100) == juce::String (e.minimum, 1), id + " minimum shows " + p->getText (0.0f, 100));
            check (p->getText (1.0f, 100) == juce::String (e.maximum, 1), id + " maximum shows " + p->getText (1.0f, 100));
        }
    }

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& setting = args[i];
        check (hosting::setValue (*first, setting.upToFirstOccurrenceOf ("=", false, false),
                                  setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue()),
               "cannot set " + setting);
    }

    // An LV2 plug-in hears of parameter changes in its run call: run one block.
    {
        first->setPlayConfigDetails (2, 2, rate, 512);
        first->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        hosting::process (*first, silence, { 512 });
        first->releaseResources();
    }

    // The host's own state calls carry the settings to a fresh instance.
    juce::MemoryBlock state;
    first->getStateInformation (state);
    auto second = loader.load (rate, 512);
    if (second == nullptr)
        return 1;
    second->setStateInformation (state.getData(), (int) state.getSize());

    second->setPlayConfigDetails (2, 2, rate, 512);
    second->prepareToPlay (rate, 512);
    hosting::process (*second, audio, { 512 });
    second->releaseResources();

    // Checked after processing: an LV2 plug-in reports its parameters to the
    // host from its run call.
    for (const auto& [id, e] : hosting::expectedParameters())
        if (auto* a = hosting::findByName (*first, e.name); a != nullptr)
            if (auto* b = hosting::findByName (*second, e.name); b != nullptr)
                check (std::abs (a->getValue() - b->getValue()) < 1e-6f, id + " after restore: " + juce::String (b->getValue()) + " want " + juce::String (a->getValue()));

    {
        juce::File out (args[1]);
        out.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return 1;
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::cout << formatName << " host check: " << (check.failures == 0 ? "ok" : "FAILED") << "\n";
    return check.failures == 0 ? 0 : 1;
}
} // namespace render_check
