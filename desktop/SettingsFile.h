#pragma once

#include "SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The settings file, in the framework's properties-file XML form, but read by
// the program's own XML reader: the framework's parser never sees the file,
// nor the device setup stored in it as text. Values are saved back 3 s after
// the last change and when the object goes away, as the framework's
// properties file does.
//
// A file over the bounds, or holding what the program must not hand on, is
// set aside whole under a name that never replaces an earlier one, and the
// program starts with its defaults. A file that is simply not a settings
// document (cut short, not XML) is ignored, and replaced at the next save.
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    enum class Content
    {
        absent,
        used,
        ignored,
        refused
    };

    explicit SettingsFile (const juce::File& file, int millisecondsBeforeSaving = 3000);
    ~SettingsFile() override;

    Content contentAtStart() const { return content; }
    const juce::File& getFile() const { return file; }

    bool save();
    bool saveIfNeeded();

    // Runs before each save with the values the file holds by then (another
    // running copy of the program may have written them since): what it
    // changes in ours is what is written.
    std::function<void (juce::StringPairArray& ours, const juce::StringPairArray& onDisk)> beforeSave;

    // The values of a settings file, read without changing the file. On any
    // outcome but "used", the values are left empty.
    static Content readValues (const juce::File& file, juce::StringPairArray& values);
    static Content readValues (std::string_view text, juce::StringPairArray& values);

    // Renames the file to "<name>.unreadable", or ".unreadable.2" and so on
    // where that exists already: an earlier set-aside file is never replaced.
    static bool setAside (const juce::File& file);

    // The framework's base-64 text begins with the decoded size, which it
    // allocates before reading a character: a negative or outsized number
    // there must not reach it.
    static bool isPlausibleBase64 (const juce::String& text);

    static SafeXml::Limits limits();

private:
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    const int millisecondsBeforeSaving;
    Content content = Content::absent;
    bool mayWrite = true;
    bool needsWriting = false;
};
