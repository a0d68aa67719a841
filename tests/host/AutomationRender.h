#pragma once

#include "HostedPlugin.h"

// Renders a WAV file through a hosted plug-in in 64-frame blocks, setting
// parameters from an automation list ("frame id normalised-value" lines) at
// the start of the block each names, as a host plays back automation.
namespace automation_render
{
int run (hosting::Loader& loader, const juce::File& input, const juce::File& automation, const juce::File& output);
} // namespace automation_render
