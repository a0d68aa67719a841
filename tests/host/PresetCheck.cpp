#include "PresetCheck.h"

namespace preset_check
{
namespace
{
// The .vstpreset form of a hosted VST3 instance's state, and back.
struct Vst3Preset : juce::ExtensionsVisitor
{
    const juce::MemoryBlock* toLoad = nullptr;
    juce::MemoryBlock saved;
    bool ok = false;

    void visitVST3Client (const VST3Client& client) override
    {
        if (toLoad != nullptr)
            ok = client.setPreset (*toLoad);
        else
            saved = client.getPreset(), ok = ! saved.isEmpty();
    }
};

juce::Array<juce::File> stateFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.state");
    files.sort();
    return files;
}

// The values a preset's state file holds, by parameter ID (the project's own
// build output, read back here only to know what to expect).
std::map<juce::String, float> valuesIn (const juce::File& stateFile)
{
    std::map<juce::String, float> values;
    juce::MemoryBlock blob;
    if (! stateFile.loadFileAsData (blob) || blob.getSize() < 9)
        return values;

    if (auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9)))
        for (auto* entry : xml->getChildIterator())
            values[entry->getStringAttribute ("id")] = (float) entry->getDoubleAttribute ("value");

    return values;
}

void checkValues (juce::AudioPluginInstance& plugin, const std::map<juce::String, float>& expected, const juce::String& what, hosting::Checks& check)
{
    check (expected.size() == 6, what + ": six values in the state file");

    for (const auto& [id, value] : expected)
    {
        const auto& spec = hosting::expectedParameters().at (id);
        auto* p = hosting::findByName (plugin, spec.name);
        const auto hosted = p != nullptr ? spec.minimum + p->getValue() * (spec.maximum - spec.minimum) : -1.0e9f;
        check (std::abs (hosted - value) < 0.01f, what + ": " + id + " reads " + juce::String (hosted) + ", want " + juce::String (value));
    }
}

// Moves every parameter away from the presets' values first, so that a preset
// that does nothing cannot pass.
void moveAway (juce::AudioPluginInstance& plugin)
{
    for (const auto& [id, spec] : hosting::expectedParameters())
        hosting::setValue (plugin, id, spec.minimum);
}

void runOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    hosting::process (plugin, silence, { 512 });
}
} // namespace

int writeVst3 (hosting::Loader& loader, const juce::File& statesFolder, const juce::File& outFolder)
{
    outFolder.createDirectory();
    int written = 0;

    for (const auto& stateFile : stateFiles (statesFolder))
    {
        auto plugin = loader.load (48000.0, 512);
        if (plugin == nullptr)
            return 1;

        // A hosted VST3's state is the host's own wrapping of it: the preset's
        // values go in as a host sets them, and the plug-in's state comes out.
        for (const auto& [id, value] : valuesIn (stateFile))
            if (! hosting::setValue (*plugin, id, value))
                return 1;

        juce::MemoryBlock flushed;
        plugin->getStateInformation (flushed); // hands queued values on to the controller

        Vst3Preset preset;
        plugin->getExtensions (preset);
        const auto target = outFolder.getChildFile (stateFile.getFileNameWithoutExtension() + ".vstpreset");
        if (! preset.ok || ! target.replaceWithData (preset.saved.getData(), preset.saved.getSize()))
            return 1;
        ++written;
    }

    std::cout << "wrote " << written << " VST3 presets to " << outFolder.getFullPathName() << "\n";
    return written > 0 ? 0 : 1;
}

int run (hosting::Loader& loader, const juce::String& formatName, const juce::File& statesFolder, const juce::File& vst3Presets)
{
    hosting::Checks check;
    const auto files = stateFiles (statesFolder);
    check (files.size() >= 5, "presets in " + statesFolder.getFullPathName());

    for (const auto& stateFile : files)
    {
        const auto name = stateFile.getFileNameWithoutExtension();
        auto plugin = loader.load (48000.0, 512);
        if (plugin == nullptr)
            return 1;

        plugin->prepareToPlay (48000.0, 512);
        moveAway (*plugin);
        runOneBlock (*plugin);

        if (formatName == "VST3")
        {
            // As a host's preset browser does: the .vstpreset file into a fresh instance.
            juce::MemoryBlock data;
            check (vst3Presets.getChildFile (name + ".vstpreset").loadFileAsData (data), name + ".vstpreset readable");
            Vst3Preset preset;
            preset.toLoad = &data;
            plugin->getExtensions (preset);
            check (preset.ok, name + ".vstpreset loads");
        }
        else
        {
            // The framework's LV2 host lists the presets as programs, by label.
            int index = -1;
            for (int i = 0; i < plugin->getNumPrograms(); ++i)
                if (plugin->getProgramName (i) == name)
                    index = i;

            check (index >= 0, name + " listed among the LV2 presets");
            if (index >= 0)
                plugin->setCurrentProgram (index);
        }

        // The new values reach the host from the plug-in's next block.
        runOneBlock (*plugin);
        checkValues (*plugin, valuesIn (stateFile), formatName + " preset " + name, check);
        plugin->releaseResources();
    }

    std::cout << formatName << " presets: " << (check.failures == 0 ? "ok" : "FAILED") << "\n";
    return check.failures == 0 ? 0 : 1;
}
} // namespace preset_check
