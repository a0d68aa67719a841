// Writes the brainwave-band presets as ordinary state files, through the
// processor's own state hook, and checks state files against the table; and
// writes the same states as an LV2 preset bundle that hosts list.
//   make_presets write <folder>
//   make_presets check <folder>
//   make_presets lv2 <bundle folder>
#include "BrainwavePresets.h"
#include "TeskelAudioProcessor.h"

#include <iostream>
#include <map>

namespace
{
using presets::Preset;
using presets::brainwaveBands;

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

juce::MemoryBlock stateOf (const Preset& preset)
{
    TeskelAudioProcessor processor;
    for (const auto& [id, value] : preset.values)
        find (processor, id)->setValueNotifyingHost (find (processor, id)->convertTo0to1 (value));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

int write (const juce::File& folder)
{
    folder.createDirectory();
    for (const auto& preset : brainwaveBands)
    {
        const auto state = stateOf (preset);
        if (! fileFor (folder, preset).replaceWithData (state.getData(), state.getSize()))
            return 1;
    }
    return 0;
}

// The LV2 wrapper keeps the state as the framework's base-64 text under
// "<plug-in URI>:StateString", a plain string; the preset carries exactly that.
const juce::String pluginUri = JucePlugin_LV2URI;
const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// The wrapper's generated Turtle gives parameters no units: they are stated
// here, from the parameters' own labels, where every LV2 host reads them too.
juce::String unitsOfParameters()
{
    const std::map<juce::String, juce::String> units { { "dB", "units:db" }, { "Hz", "units:hz" }, { "%", "units:pc" } };
    TeskelAudioProcessor processor;
    juce::String ttl;

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (const auto unit = units.find (ranged->getLabel().trim()); unit != units.end())
                ttl << "<" << pluginUri << ":" << ranged->paramID << "> units:unit " << unit->second << " .\n";

    return ttl;
}

int writeLv2 (const juce::File& bundle)
{
    bundle.deleteRecursively();
    bundle.createDirectory();

    juce::String manifest = prefixes;
    manifest << "<" << pluginUri << ":StateString> a rdf:Property ;\n\trdfs:label \"Orvantel state\" .\n\n";

    // Each preset is named by its own file, as hosts name the presets they
    // save, so that a host can also load the file by itself (jalv -l).
    for (const auto& preset : brainwaveBands)
    {
        const auto file = juce::String (preset.name) + ".ttl";
        const auto about = "\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri + "> ;\n\trdfs:label \"" + preset.name + "\" ;\n";
        manifest << "<" << file << ">\n" << about << "\trdfs:seeAlso <" << file << "> .\n\n";

        const auto body = prefixes + "<>\n" + about + "\tstate:state [\n\t\t<" + pluginUri + ":StateString> \"" + stateOf (preset).toBase64Encoding() + "\"\n\t] .\n";
        if (! bundle.getChildFile (file).replaceWithText (body, false, false, "\n"))
            return 1;
    }

    manifest << unitsOfParameters();
    return bundle.getChildFile ("manifest.ttl").replaceWithText (manifest, false, false, "\n") ? 0 : 1;
}

int check (const juce::File& folder)
{
    int failures = 0;
    for (const auto& preset : brainwaveBands)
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
    const juce::String command = argc == 3 ? argv[1] : "";
    if (command != "write" && command != "check" && command != "lv2")
    {
        std::cerr << "usage: make_presets <write|check|lv2> <folder>\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    return command == "write" ? write (folder) : command == "lv2" ? writeLv2 (folder) : check (folder);
}
