#include "SettingsFileCheck.h"

#include <gtest/gtest.h>

namespace
{
struct TemporaryFile
{
    juce::File file = juce::File::createTempFile (".settings");
    ~TemporaryFile()
    {
        file.deleteFile();
        file.getSiblingFile (file.getFileName() + ".unreadable").deleteFile();
    }
};

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
const std::string tail = "</PROPERTIES>\n";
} // namespace

TEST (SettingsFile, ReadsOrSetsAsideByContent)
{
    struct Case
    {
        const char* what;
        std::string content;
        bool safe;
    };
    const Case cases[] = {
        { "typical", head + "  <VALUE name=\"filterState\" val=\"3.VMjL\"/>\n  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\"/>\n  </VALUE>\n  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n" + tail, true },
        { "blank", "\n", true },
        { "not XML", "this is not xml", true },
        { "truncated", head + "  <VALUE name=\"windowX\" va", true },
        { "deep nesting in the file", head + repeat ("<a>", 30000) + repeat ("</a>", 30000) + tail, false },
        { "deep nesting in the device setup text", head + "  <VALUE name=\"audioSetup\" val=\"" + repeat ("&lt;a&gt;", 30000) + "\"/>\n" + tail, false },
        { "entity declarations", "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"b\">]><PROPERTIES/>", false },
        { "filterState of a negative size", head + "  <VALUE name=\"filterState\" val=\"-1.VMjLg7O\"/>\n" + tail, false },
        { "filterState far larger than its text", head + "  <VALUE name=\"filterState\" val=\"2000000000.VMjLg7O\"/>\n" + tail, false },
        { "filterState without a size", head + "  <VALUE name=\"filterState\" val=\"garbage\"/>\n" + tail, true },
        { "binary garbage", std::string ("\x89\xff\xfe\x00\x13<PROPERTIES>", 16), false },
        { "a value's element after text, with elements of its own", head + "  <VALUE name=\"audioSetup\"><A>t<B><C/></B></A></VALUE>\n" + tail, false },
        { "a value's element after text, with long attributes", head + "  <VALUE name=\"audioSetup\"><A>t<B a=\"0123456789\" b=\"" + std::string (70, 'x') + "\" c=\"1\"/></A></VALUE>\n" + tail, false },
        { "an element after text deeper, not in a value", head + "<X><A><B>u<C/></B></A></X>" + tail, false },
        { "text only after elements", head + "  <VALUE name=\"audioSetup\"><A><B>u</B><C><D/></C>t</A></VALUE>\n" + tail, true },
    };

    for (const auto& c : cases)
    {
        TemporaryFile settings;
        settings.file.replaceWithData (c.content.data(), c.content.size());
        EXPECT_EQ (SettingsFileCheck::isSafeToRead (settings.file), c.safe) << c.what;

        SettingsFileCheck::setAsideIfUnsafe (settings.file);
        const auto setAside = settings.file.getSiblingFile (settings.file.getFileName() + ".unreadable");
        EXPECT_EQ (settings.file.existsAsFile(), c.safe) << c.what;
        EXPECT_EQ (setAside.existsAsFile(), ! c.safe) << c.what;
        if (! c.safe)
        {
            EXPECT_EQ (setAside.getSize(), (juce::int64) c.content.size()) << c.what << ": the set-aside file is kept whole";
        }
    }
}
