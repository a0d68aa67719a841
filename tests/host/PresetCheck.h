#pragma once

#include "HostedPlugin.h"

// The presets as hosts see them: the VST3 presets written through the
// framework's VST3 hosting from the built plug-in, and each preset, VST3 file
// or LV2 preset, loaded into a hosted instance and its parameters read back.
namespace preset_check
{
int writeVst3 (hosting::Loader& loader, const juce::File& statesFolder, const juce::File& outFolder);
int run (hosting::Loader& loader, const juce::String& formatName, const juce::File& statesFolder, const juce::File& vst3Presets);
} // namespace preset_check
