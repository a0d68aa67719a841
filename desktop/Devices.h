#pragma once

#include "CommandLine.h"

#include <juce_audio_devices/juce_audio_devices.h>

// Which output device plays, and opening it through the framework's device
// manager. Failures are thrown as command_line::Failure.
namespace devices
{
struct Choice
{
    juce::String type, device;
};

// The device asked for, else a running JACK server's system ports, else
// ALSA's default device; elsewhere the system's default device.
Choice choose (juce::AudioDeviceManager& manager, const juce::String& asked);

// Every output device, as "TYPE: NAME" lines on standard output.
void list (juce::AudioDeviceManager& manager);

// Opens the choice with two outputs and no inputs, at `rate` when asked.
juce::AudioIODevice& open (juce::AudioDeviceManager& manager, const Choice& choice, std::optional<double> rate);
} // namespace devices
