#include "SettingsFile.h"

#include "FileRename.h"
#include "ParameterState.h"

namespace
{
const juce::Identifier valueTag ("VALUE");
const juce::Identifier nameAttribute ("name");
const juce::Identifier valueAttribute ("val");

const auto singleLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// What the program itself may add before the next save, on top of what it
// read: the largest state blob in base-64 (4 characters for 3 bytes) and a
// long state file path with every character escaped.
constexpr std::size_t programValuesAllowance = 1536 * 1024;

// The program keeps six values; the framework's key lookup compares every key,
// so a file of thousands would make every start slow. A file with more
// entries than this is not one the program wrote.
constexpr int maxEntries = 256;
constexpr int programEntries = 6;   // room kept for the program's own keys
constexpr int maxNameLength = 1024; // its keys are short; long names make every lookup slow

// The elements the program may add: its six entries and a device setup.
constexpr int programElementsAllowance = 100;

// The framework's writer indents an element that comes right after text as if
// lines were wanted, and then writes the line break, a null pointer in the
// single-line form, before the element's children or between its long
// attributes. The program never writes such mixed content.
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

// A value that holds an element is stored as that element, any other as the
// attribute "val": the framework's form of the file.
std::unique_ptr<juce::XmlElement> documentOf (const juce::StringPairArray& values)
{
    auto document = std::make_unique<juce::XmlElement> ("PROPERTIES");

    for (int i = 0; i < values.size(); ++i)
    {
        auto* entry = document->createNewChildElement (valueTag);
        entry->setAttribute (nameAttribute, values.getAllKeys()[i]);

        const auto& value = values.getAllValues()[i];
        auto stored = SafeXml::parse (value.toStdString(), SettingsFile::limits());

        if (stored.outcome == SafeXml::Outcome::parsed && ! hasElementAfterText (*stored.root))
            entry->addChildElement (stored.root.release());
        else
            entry->setAttribute (valueAttribute, value);
    }

    return document;
}
} // namespace

SafeXml::Limits SettingsFile::limits()
{
    SafeXml::Limits limits;
    limits.maxTextBytes = 4 * 1024 * 1024;
    limits.maxValueBytes = 2 * 1024 * 1024; // a whole state in base-64
    return limits;
}

SettingsFile::SettingsFile (const juce::File& fileToUse, int millisecondsBeforeSavingIn)
    : PropertySet (false)
    , file (fileToUse)
    , millisecondsBeforeSaving (millisecondsBeforeSavingIn)
{
    if (! file.exists())
        return;

    content = readValues (file, getAllProperties());

    // If the file cannot be set aside, it is at least never overwritten.
    if (content == Content::refused)
        mayWrite = setAside (file);
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();

    if (! mayWrite || file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    if (beforeSave)
    {
        juce::StringPairArray onDisk;
        if (readValues (file, onDisk) == Content::used)
            beforeSave (getAllProperties(), onDisk);
    }

    // Written to a temporary file beside it, then moved into place.
    if (! documentOf (getAllProperties())->writeTo (file, {}))
        return false;

    needsWriting = false;
    return true;
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;

    if (millisecondsBeforeSaving > 0)
        startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

SettingsFile::Content SettingsFile::readValues (const juce::File& file, juce::StringPairArray& values)
{
    values.clear();

    if (! file.existsAsFile())
        return file.exists() ? Content::ignored : Content::absent;

    if (file.getSize() > (juce::int64) limits().maxTextBytes)
        return Content::refused;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return Content::ignored;

    return readValues (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()), values);
}

SettingsFile::Content SettingsFile::readValues (std::string_view text, juce::StringPairArray& values)
{
    values.clear();
    const auto document = SafeXml::parse (text, limits());

    if (document.outcome == SafeXml::Outcome::refused)
        return Content::refused;

    if (document.outcome == SafeXml::Outcome::malformed || ! document.root->hasTagName ("PROPERTIES"))
        return Content::ignored;

    if (hasElementAfterText (*document.root))
        return Content::refused;

    if (document.root->getNumChildElements() > maxEntries)
        return Content::refused;

    juce::StringPairArray found (false);

    for (auto* entry : document.root->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = entry->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;
        if (name.length() > maxNameLength)
            return Content::refused;

        if (auto* first = entry->getFirstChildElement())
            found.set (name, first->toString (singleLine));
        else
            found.set (name, entry->getStringAttribute (valueAttribute));
    }

    // The program adds its own keys at the next save: the file it writes must
    // still be within the entry bound.
    if (found.size() > maxEntries - programEntries)
        return Content::refused;

    // The framework parses the device setup again, from its text: it gets the
    // text this reader makes of it, or none.
    if (const auto setup = found["audioSetup"]; setup.isNotEmpty())
    {
        const auto setupDocument = SafeXml::parse (setup.toStdString(), limits());

        if (setupDocument.outcome == SafeXml::Outcome::refused || (setupDocument.root != nullptr && hasElementAfterText (*setupDocument.root)))
            return Content::refused;

        if (setupDocument.root != nullptr)
            found.set ("audioSetup", setupDocument.root->toString (singleLine));
        else
            found.remove ("audioSetup");
    }

    if (! isPlausibleBase64 (found["filterState"]))
        return Content::refused;

    // Whatever is read here is written back at the next save: it must read
    // back then, with what the program adds by itself. A value written as an
    // element may have grown, so the written text itself is read again.
    auto writtenBounds = limits();
    writtenBounds.maxTextBytes -= programValuesAllowance;
    writtenBounds.maxElements -= programElementsAllowance;

    if (SafeXml::parse (documentOf (found)->toString().toStdString(), writtenBounds).outcome != SafeXml::Outcome::parsed)
        return Content::refused;

    values.addArray (found);
    return Content::used;
}

bool SettingsFile::setAside (const juce::File& file)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto target = file.getSiblingFile (file.getFileName() + ".unreadable" + (n > 1 ? "." + juce::String (n) : juce::String()));

        if (file_rename::withoutReplacing (file, target))
            return true;

        if (! target.exists())
            return false;
    }

    return false;
}

bool SettingsFile::isPlausibleBase64 (const juce::String& text)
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
