#pragma once

#include <juce_core/juce_core.h>

// Renames a file in one step, never over an existing file: the framework's
// own move deletes the destination first.
namespace file_rename
{
bool withoutReplacing (const juce::File& from, const juce::File& to);
} // namespace file_rename
