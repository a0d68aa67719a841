#include "SettingsFile.h"

#include "ParameterState.h"

#include <gtest/gtest.h>

#include <clocale>

namespace
{
struct TemporaryFolder
{
    juce::File folder = juce::File::createTempFile ("settings-test");
    juce::File file = folder.getChildFile ("Orvantel.settings");

    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    void write (const std::string& content) const { file.replaceWithData (content.data(), content.size()); }
    juce::File setAside (int n = 1) const { return folder.getChildFile ("Orvantel.settings.unreadable" + (n > 1 ? "." + juce::String (n) : juce::String())); }
};

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// n entries named prefix0, prefix1, ... holding value.
std::string entries (int n, const std::string& prefix, const std::string& value = "1")
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<VALUE name=\"" + prefix + std::to_string (i) + "\" val=\"" + value + "\"/>";
    return out;
}

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
const std::string tail = "</PROPERTIES>\n";

using Content = SettingsFile::Content;
} // namespace

// What a settings file's content leads to at start: used, ignored (replaced at
// the next save), or refused and set aside whole.
TEST (SettingsFile, ReadsIgnoresOrSetsAsideByContent)
{
    struct Case
    {
        const char* what;
        std::string content;
        Content expected;
    };
    const Case cases[] = {
        { "typical", head + "  <VALUE name=\"filterState\" val=\"3.VMjL\"/>\n  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\"/>\n  </VALUE>\n  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n" + tail, Content::used },
        { "comments, CDATA and processing instructions", head + "<!-- R&D --><?x?><VALUE name=\"windowX\" val=\"5\"><?y?></VALUE><![CDATA[&]]>" + tail, Content::used },
        { "blank", "\n", Content::ignored },
        { "not XML", "this is not xml", Content::ignored },
        { "truncated", head + "  <VALUE name=\"windowX\" va", Content::ignored },
        { "another root", "<OTHER/>", Content::ignored },
        { "deep nesting in the file", head + repeat ("<a>", 30000) + repeat ("</a>", 30000) + tail, Content::refused },
        { "deep nesting in the device setup text", head + "  <VALUE name=\"audioSetup\" val=\"" + repeat ("&lt;a&gt;", 30000) + "\"/>\n" + tail, Content::refused },
        { "entity declarations", "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"b\">]><PROPERTIES/>", Content::refused },
        { "an external document type", "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES SYSTEM \"e.dtd\"><PROPERTIES><VALUE name=\"x\" val=\"&e;\"/></PROPERTIES>", Content::refused },
        { "a reference past its attribute's quote, hiding nesting",
          "<PROPERTIES a=\"&x\";<!-- \">" + repeat ("<x>", 200000) + " --></PROPERTIES>", Content::ignored },
        { "the same in the device setup text: that value is dropped",
          head + "<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP a=&quot;&amp;x&quot;;&lt;!-- &quot;&gt;" + repeat ("&lt;x&gt;", 20000) + " --&gt;\"/>" + tail, Content::used },
        { "filterState of a negative size", head + "  <VALUE name=\"filterState\" val=\"-1.VMjLg7O\"/>\n" + tail, Content::refused },
        { "filterState far larger than its text", head + "  <VALUE name=\"filterState\" val=\"2000000000.VMjLg7O\"/>\n" + tail, Content::refused },
        { "filterState without a size", head + "  <VALUE name=\"filterState\" val=\"garbage\"/>\n" + tail, Content::used },
        { "binary garbage", std::string ("\x89\xff\xfe\x00\x13<PROPERTIES>", 16), Content::refused },
        { "a value's element after text", head + "  <VALUE name=\"audioSetup\"><A>t<B><C/></B></A></VALUE>\n" + tail, Content::refused },
        { "text only after elements", head + "  <VALUE name=\"audioSetup\"><A><B>u</B><C><D/></C>t</A></VALUE>\n" + tail, Content::used },
        { "a value that escaping would write over the bound",
          head + "<VALUE name=\"x\" val='" + std::string (500000, '"') + "'/>" + tail, Content::refused },
        { "over 4 MiB", head + "<VALUE name=\"x\" val=\"" + std::string (4 << 20, 'x') + "\"/>" + tail, Content::refused },
        { "as many entries as the program keeps, with room for its own six", head + entries (250, "k") + tail, Content::used },
        { "more entries than that: written back with the program's, they would be over the bound", head + entries (251, "k") + tail, Content::refused },
        { "a name too long to look up quickly", head + "<VALUE name=\"" + std::string (1025, 'n') + "\" val=\"1\"/>" + tail, Content::refused },
        { "thousands of entries whose long names share a prefix (each start took half a minute)",
          head + entries (9996, std::string (210, 'p')) + tail, Content::refused },
        { "values that would be written back as more elements than are read",
          head + entries (250, "v", "&lt;a&gt;" + repeat ("&lt;b/&gt;", 39) + "&lt;/a&gt;") + tail, Content::refused },
    };

    for (const auto& c : cases)
    {
        TemporaryFolder settings;
        settings.write (c.content);
        juce::StringPairArray values;
        EXPECT_EQ (SettingsFile::readValues (settings.file, values), c.expected) << c.what;
        EXPECT_TRUE (contentOf (settings.file) == c.content) << c.what << ": reading changes nothing";

        {
            SettingsFile opened (settings.file);
            EXPECT_EQ (opened.contentAtStart(), c.expected) << c.what;
            EXPECT_EQ (opened.getAllProperties().size(), values.size()) << c.what;
            EXPECT_FALSE (values.containsKey ("audioSetup") && values["audioSetup"].contains ("&x")) << c.what;
        }

        const bool refused = c.expected == Content::refused;
        EXPECT_EQ (settings.file.existsAsFile(), ! refused) << c.what;
        EXPECT_EQ (settings.setAside().existsAsFile(), refused) << c.what;
        if (refused)
        {
            EXPECT_TRUE (contentOf (settings.setAside()) == c.content) << c.what << ": the set-aside file is kept whole";
        }
    }
}

TEST (SettingsFile, RefusesTheSameFilesInAUtf8Locale)
{
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "C.UTF-8"), nullptr);

    const std::string cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENT\xC4\xB1TY a \"b\">]><PROPERTIES/>",
        head + "<VALUE name=\"audioSetup\" \xC3\xA9=\"&lt;!--\">" + repeat ("<a>", 10) + repeat ("</a>", 10) + "</VALUE>" + tail,
    };

    for (const auto& content : cases)
    {
        juce::StringPairArray values;
        EXPECT_EQ (SettingsFile::readValues (content, values), Content::refused) << content.substr (0, 60);
    }

    std::setlocale (LC_ALL, previous.c_str());
}

// Setting a file aside never replaces one set aside before: both are kept.
TEST (SettingsFile, SetAsideKeepsEveryEarlierFile)
{
    TemporaryFolder settings;
    const std::string bad[] = { "<!DOCTYPE a><PROPERTIES/>", "\xff first", "\xff second" };

    for (const auto& content : bad)
    {
        settings.write (content);
        SettingsFile opened (settings.file);
    }

    EXPECT_EQ (contentOf (settings.setAside (1)), bad[0]);
    EXPECT_EQ (contentOf (settings.setAside (2)), bad[1]);
    EXPECT_EQ (contentOf (settings.setAside (3)), bad[2]);
}

// The file is written in the framework's properties-file form, byte for byte,
// and whatever the program stores in it (the largest state it takes, a device
// setup, a path of escaped characters) reads back.
TEST (SettingsFile, WritesTheFrameworksFormAndReadsItBack)
{
    juce::MemoryBlock largestState;
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><x a=\""
                                + std::string (ParameterState::limits().maxTextBytes - 400, 'z') + "\"/></PARAMETERS>";
        juce::MemoryOutputStream out (largestState, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
    }

    const std::pair<const char*, juce::String> values[] = {
        { "filterState", largestState.toBase64Encoding() },
        { "audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>" },
        { "shouldMuteInput", "0" },
        { "windowX", "-100" },
        { "lastStateFile", juce::String::fromUTF8 ("/home/\xC3\xA9l\xC3\xA9onore/\"quoted\" <&> ") + juce::String::repeatedString ("\xE2\x82\xAC", 1000) },
    };

    TemporaryFolder ours, framework;
    {
        SettingsFile settings (ours.file);
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile reference (framework.file, options);

        for (const auto& [key, value] : values)
            settings.setValue (key, value), reference.setValue (key, value);

        EXPECT_TRUE (settings.save());
        EXPECT_TRUE (reference.save());
    }
    EXPECT_EQ (contentOf (ours.file), contentOf (framework.file));

    juce::StringPairArray read;
    ASSERT_EQ (SettingsFile::readValues (ours.file, read), Content::used);
    for (const auto& [key, value] : values)
        EXPECT_EQ (read[key], value) << key;
}

// The base-64 size prefix must be one the framework can allocate for.
TEST (SettingsFile, Base64SizeMustFitItsText)
{
    EXPECT_TRUE (SettingsFile::isPlausibleBase64 ("3.VMjL"));
    EXPECT_TRUE (SettingsFile::isPlausibleBase64 ("no dot at all"));
    EXPECT_FALSE (SettingsFile::isPlausibleBase64 ("-1.VMjL"));
    EXPECT_FALSE (SettingsFile::isPlausibleBase64 ("1000.VMjL"));
    EXPECT_FALSE (SettingsFile::isPlausibleBase64 ("9999999999.VMjL"));
}
