#pragma once

#include "HostedPlugin.h"

namespace realtime_check
{
// Runs the built plug-in through its wrapper on an audio thread, thousands of
// blocks with parameter changes between and during them, while the real-time
// interposer (LD_PRELOAD) counts what each block does. Returns the exit code.
int run (hosting::Loader& loader, const juce::String& formatName, const juce::String& pluginFolder);
} // namespace realtime_check
