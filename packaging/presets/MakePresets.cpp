// Writes the brainwave-band presets as ordinary state files, through the
// processor's own state hook, and checks state files against the table.
//   make_presets write <folder>
//   make_presets check <folder>
#include "TeskelAudioProcessor.h"

#include <iostream>
#include <map>

namespace
{
struct Preset
{
    const char* name;
    std::map<juce::String, float> values;
};

// Carriers sit low and comfortable; the faster the beat, the higher the
// carrier and the quieter the tones. Input and output stay at 0 dB.
const Preset presets[] = {
    { "Delta", { { "beat", 2.0f }, { "carrier", 150.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } },
    { "Theta", { { "beat", 6.0f }, { "carrier", 200.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } },
    { "Alpha", { { "beat", 10.0f }, { "carrier", 250.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } },
    { "Beta", { { "beat", 20.0f }, { "carrier", 300.0f }, { "tone", -27.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } },
    { "Gamma", { { "beat", 40.0f }, { "carrier", 400.0f }, { "tone", -30.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } },
};

juce::RangedAudioParameter* find (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::File fileFor (const juce::File& folder, const Preset& preset)
{
    return folder.getChildFile (juce::String (preset.name) + ".state");
}

int write (const juce::File& folder)
{
    folder.createDirectory();
    for (const auto& preset : presets)
    {
        TeskelAudioProcessor processor;
        for (const auto& [id, value] : preset.values)
            find (processor, id)->setValueNotifyingHost (find (processor, id)->convertTo0to1 (value));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! fileFor (folder, preset).replaceWithData (state.getData(), state.getSize()))
            return 1;
    }
    return 0;
}

int check (const juce::File& folder)
{
    int failures = 0;
    for (const auto& preset : presets)
    {
        juce::MemoryBlock state;
        if (! fileFor (folder, preset).loadFileAsData (state))
        {
            std::cerr << "cannot read " << fileFor (folder, preset).getFullPathName() << "\n";
            ++failures;
            continue;
        }

        TeskelAudioProcessor processor;
        find (processor, "carrier")->setValueNotifyingHost (1.0f); // away from every preset's value
        processor.setStateInformation (state.getData(), (int) state.getSize());

        for (const auto& [id, value] : preset.values)
        {
            const auto loaded = find (processor, id)->convertFrom0to1 (find (processor, id)->getValue());
            if (loaded != value)
            {
                std::cerr << preset.name << ": " << id << " is " << loaded << ", want " << value << "\n";
                ++failures;
            }
        }
    }
    std::cout << (failures == 0 ? "all presets load as stated\n" : "preset check FAILED\n");
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 3)
    {
        std::cerr << "usage: make_presets <write|check> <folder>\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    return juce::String (argv[1]) == "write" ? write (folder) : check (folder);
}
