#pragma once

#include "HostedPlugin.h"

namespace render_check
{
// Checks what a host sees of the plug-in's parameters, sets them
// (args: <in.wav> <out.wav> [id=value ...]), moves the state to a second
// instance through the host's state calls, and renders the input file with
// it. Returns the exit code.
int run (hosting::Loader& loader, const juce::String& formatName, const juce::StringArray& args);
} // namespace render_check
