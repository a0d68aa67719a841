#include "SettingsFileCheck.h"

#include "StateGuard.h"

#include <juce_data_structures/juce_data_structures.h>

namespace SettingsFileCheck
{
namespace
{
// A settings file holds a few short values and one state in base-64, which
// takes 4 characters for every 3 bytes of a state blob.
StateGuard::Limits settingsLimits()
{
    StateGuard::Limits limits;
    limits.maxTextBytes = 4 * 1024 * 1024;
    return limits;
}

// The framework turns a value stored as XML back into single-line text. Its
// writer indents an element that comes right after text as if lines were
// wanted, and then writes the line break, a null pointer in that form, before
// the element's children or between its long attributes. The program never
// writes such mixed content.
bool hasElementAfterText (const juce::XmlElement& element)
{
    auto afterText = false;

    for (auto* child : element.getChildIterator())
    {
        if (! child->isTextElement() && (afterText || hasElementAfterText (*child)))
            return true;

        afterText = child->isTextElement();
    }

    return false;
}
} // namespace

bool isPlausibleBase64 (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    if (dot < 0)
        return true; // the framework gives up on such text by itself

    const auto size = text.substring (0, dot);
    if (size.length() > 9 || ! size.containsOnly ("0123456789"))
        return false;

    const auto characters = (juce::int64) (text.length() - dot - 1);
    return size.getLargeIntValue() <= characters * 6 / 8 + 1;
}

bool isSafeToRead (const juce::File& settingsFile)
{
    const auto limits = settingsLimits();

    if (settingsFile.getSize() > (juce::int64) limits.maxTextBytes)
        return false;

    juce::MemoryBlock bytes;
    if (! settingsFile.loadFileAsData (bytes))
        return true; // unreadable files are the framework's to skip

    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! StateGuard::isSafeToParse (text.substr (0, text.find ('\0')), limits))
        return false;

    // Parsed here as the framework's properties file parses it, whose nesting
    // the check above has bounded.
    if (auto document = juce::parseXMLIfTagMatches (settingsFile, "PROPERTIES"))
        if (hasElementAfterText (*document))
            return false;

    // The device setup is stored as text and parsed as XML a second time.
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    const juce::PropertiesFile settings (settingsFile, options);
    const auto deviceSetup = settings.getValue ("audioSetup").toStdString();
    return StateGuard::isSafeToParse (deviceSetup, limits) && isPlausibleBase64 (settings.getValue ("filterState"));
}

void setAsideIfUnsafe (const juce::File& settingsFile)
{
    if (settingsFile.existsAsFile() && ! isSafeToRead (settingsFile))
        settingsFile.moveFileTo (settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable"));
}
} // namespace SettingsFileCheck
