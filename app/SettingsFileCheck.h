#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The settings file is read whole by the framework's XML parser before the
// program can look at any value in it, so the same checks that guard a state
// blob run on it first. A file that fails them is renamed, with the suffix
// ".unreadable", rather than parsed or overwritten: the program starts with
// its defaults and the user's file is kept.
namespace SettingsFileCheck
{
// The framework's base-64 text begins with the decoded size, which it
// allocates before reading a character: a negative or outsized number there
// must not reach it.
bool isPlausibleBase64 (const juce::String& text);

bool isSafeToRead (const juce::File& settingsFile);
void setAsideIfUnsafe (const juce::File& settingsFile);
} // namespace SettingsFileCheck
