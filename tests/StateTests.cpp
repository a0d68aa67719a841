#include "ParameterState.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace testing_support;

namespace
{
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

const std::string defaultXml = header + "<PARAMETERS><PARAM id=\"beat\" value=\"8.0\"/><PARAM id=\"carrier\" value=\"220.0\"/>"
                                        "<PARAM id=\"input\" value=\"0.0\"/><PARAM id=\"mix\" value=\"100.0\"/>"
                                        "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"-24.0\"/></PARAMETERS>";

// The values a parameter can hold: on its 0.1 grid as the parameter rounds it.
Settings snapped (juce::AudioProcessor& processor, Settings settings)
{
    for (auto& [id, v] : settings)
    {
        auto& p = parameter (processor, id);
        v = p.convertFrom0to1 (p.convertTo0to1 (v));
    }
    return settings;
}

std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * (std::size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nested (int depth)
{
    std::string xml = header;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

std::string entityBomb()
{
    std::string dtd = "<!DOCTYPE PARAMETERS [<!ENTITY a0 \"dha\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY a" + std::to_string (i) + " \"&a" + std::to_string (i - 1) + ";&a" + std::to_string (i - 1) + ";\">";
    return "<?xml version=\"1.0\"?>" + dtd + "]><PARAMETERS><PARAM id=\"beat\" value=\"&a9;\"/></PARAMETERS>";
}

std::string manyEntityReferences()
{
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY e \"x\">]><PARAMETERS><PARAM id=\"x\" v=\"";
    for (int i = 0; i < 10000; ++i)
        xml += "&e;";
    return xml + "\"/></PARAMETERS>";
}
} // namespace

TEST (State, FreshProcessorSavesTheDefaultDocumentByteForByte)
{
    TeskelAudioProcessor processor;
    const auto blob = stateOf (processor);

    ASSERT_EQ (defaultXml.size(), 255u);
    ASSERT_EQ (blob.getSize(), 264u);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    const unsigned char head[] = { 0x56, 0x43, 0x32, 0x21, 0xFF, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, head, 8), 0);
    EXPECT_EQ (bytes[263], 0);
    EXPECT_EQ (xmlOf (blob), defaultXml);
}

TEST (State, GetStateReplacesTheWholeDestination)
{
    TeskelAudioProcessor processor;
    juce::MemoryBlock block (4096, true);
    block.fillWith (0xAB);
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 264u);
    EXPECT_EQ (xmlOf (block), defaultXml);
}

TEST (State, WritesNumbersInTheFrameworkForm)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { "carrier", 220.1f, "220.1000061035156" },
        { "beat", 8.5f, "8.5" },
        { "mix", 0.1f, "0.1000000014901161" },
        { "mix", 0.0f, "0.0" },
        { "tone", -60.0f, "-60.0" },
        { "input", -0.3f, "-0.2999992370605469" }, // the grid step from -24 lands just off -0.3
        { "carrier", 1000.0f, "1000.0" },
        { "output", 12.0f, "12.0" },
    };

    for (const auto& c : cases)
    {
        TeskelAudioProcessor processor;
        set (processor, { { c.id, c.value } });
        const auto xml = xmlOf (stateOf (processor));
        const auto expected = std::string ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>";
        EXPECT_NE (xml.find (expected), std::string::npos) << expected << " in " << xml;

        // Every text written reads back as the same value.
        TeskelAudioProcessor other;
        const auto blob = stateOf (processor);
        other.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (value (other, c.id), value (processor, c.id)) << c.id;
    }
}

TEST (State, RoundTripsEveryParameter)
{
    TeskelAudioProcessor source;
    const Settings settings { { "input", -3.2f }, { "carrier", 432.1f }, { "beat", 39.9f }, { "tone", -0.1f }, { "mix", 57.5f }, { "output", 11.9f } };
    set (source, settings);

    TeskelAudioProcessor target;
    const auto blob = stateOf (source);
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (valuesOf (target), valuesOf (source));
    EXPECT_EQ (xmlOf (stateOf (target)), xmlOf (blob));
}

// What a load does to the parameters, and what the next save writes.
TEST (State, LoadRules)
{
    struct Case
    {
        const char* what;
        std::string xml;
        Settings expected;
        std::string savedAfter; // "" when the save is not checked
    };

    const Settings start { { "input", 1.0f }, { "carrier", 300.0f }, { "beat", 4.0f }, { "tone", -12.0f }, { "mix", 50.0f }, { "output", -1.0f } };

    const Case cases[] = {
        { "only some parameters: others keep their values, full entries appended in ID order",
          header + "<PARAMETERS><PARAM id=\"tone\" value=\"-30\"/><PARAM id=\"beat\" value=\"2.5\"/></PARAMETERS>",
          with (start, { { "tone", -30.0f }, { "beat", 2.5f } }),
          header + "<PARAMETERS><PARAM id=\"tone\" value=\"-30\"/><PARAM id=\"beat\" value=\"2.5\"/>"
                   "<PARAM id=\"carrier\" value=\"300.0\"/><PARAM id=\"input\" value=\"1.0\"/><PARAM id=\"mix\" value=\"50.0\"/>"
                   "<PARAM id=\"output\" value=\"-1.0\"/></PARAMETERS>" },
        { "a loaded text that reads as the value stays as written",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"220\"/></PARAMETERS>",
          with (start, { { "carrier", 220.0f } }), "" },
        { "entry without value takes the default",
          header + "<PARAMETERS><PARAM id=\"mix\"/></PARAMETERS>",
          with (start, { { "mix", 100.0f } }), "" },
        { "later duplicate wins",
          header + "<PARAMETERS><PARAM id=\"beat\" value=\"3\"/><PARAM id=\"beat\" value=\"7\"/></PARAMETERS>",
          with (start, { { "beat", 7.0f } }), "" },
        { "any root tag and child type, unknown content kept",
          header + "<OTHER x=\"1\"><FOO id=\"carrier\" value=\"500\" extra=\"y\"/><PARAM id=\"nope\" value=\"9\"/><note>hi</note></OTHER>",
          with (start, { { "carrier", 500.0f } }),
          header + "<OTHER x=\"1\"><FOO id=\"carrier\" value=\"500\" extra=\"y\"/><PARAM id=\"nope\" value=\"9\"/><note/>"
                   "<PARAM id=\"beat\" value=\"4.0\"/><PARAM id=\"input\" value=\"1.0\"/><PARAM id=\"mix\" value=\"50.0\"/>"
                   "<PARAM id=\"output\" value=\"-1.0\"/><PARAM id=\"tone\" value=\"-12.0\"/></OTHER>" },
        { "ids are case-sensitive",
          header + "<PARAMETERS><PARAM id=\"Beat\" value=\"30\"/></PARAMETERS>",
          start, "" },
        { "values snap to the grid and clamp to the range",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"432.16\"/><PARAM id=\"beat\" value=\"99\"/>"
                   "<PARAM id=\"tone\" value=\"-1000\"/><PARAM id=\"mix\" value=\"  42.04xyz\"/></PARAMETERS>",
          with (start, { { "carrier", 432.2f }, { "beat", 40.0f }, { "tone", -60.0f }, { "mix", 42.0f } }), "" },
        { "text without a leading number reads as 0, then clamps",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"abc\"/><PARAM id=\"input\" value=\"\"/></PARAMETERS>",
          with (start, { { "carrier", 20.0f }, { "input", 0.0f } }), "" },
        { "nan and inf are not numbers",
          header + "<PARAMETERS><PARAM id=\"input\" value=\"nan\"/><PARAM id=\"output\" value=\"-nan\"/>"
                   "<PARAM id=\"carrier\" value=\"inf\"/><PARAM id=\"mix\" value=\"-inf\"/><PARAM id=\"beat\" value=\"NaN\"/></PARAMETERS>",
          with (start, { { "input", 0.0f }, { "output", 0.0f }, { "carrier", 20.0f }, { "mix", 0.0f }, { "beat", 0.5f } }), "" },
        { "overflowing numbers clamp to the range end",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"1e400\"/><PARAM id=\"tone\" value=\"-1e400\"/>"
                   "<PARAM id=\"mix\" value=\"1e-400\"/><PARAM id=\"beat\" value=\"1e39\"/></PARAMETERS>",
          with (start, { { "carrier", 1000.0f }, { "tone", -60.0f }, { "mix", 0.0f }, { "beat", 40.0f } }), "" },
        { "exponents too long for the framework's reader",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"0e4005555555555555555\"/><PARAM id=\"beat\" value=\"2e000000000001\"/>"
                   "<PARAM id=\"tone\" value=\"-1e99999\"/></PARAMETERS>",
          with (start, { { "carrier", 20.0f }, { "beat", 20.0f }, { "tone", -60.0f } }), "" },
        { "a NaN in an earlier duplicate never reaches the parameter",
          header + "<PARAMETERS><PARAM id=\"tone\" value=\"nan\"/><PARAM id=\"tone\" value=\"-6\"/></PARAMETERS>",
          with (start, { { "tone", -6.0f } }), "" },
        { "comments and CDATA may hold an ampersand",
          header + "<PARAMETERS><!-- R&D preset --><PARAM id=\"beat\" value=\"6\"/><![CDATA[a & b]]></PARAMETERS>",
          with (start, { { "beat", 6.0f } }), "" },
        { "processing instructions anywhere, text after them",
          "<?xml version=\"1.0\"?><?app x?><PARAMETERS><?p?>x<PARAM id=\"beat\" value=\"3\"><?q?></PARAM></PARAMETERS><?end?>",
          with (start, { { "beat", 3.0f } }), "" },
        { "entity and character references in values",
          header + "<PARAMETERS><PARAM id=\"carrier\" value=\"&#51;&#x30;0\"/><PARAM id=\"nope\" v=\"&lt;&amp;&quot;&apos;&gt;\"/></PARAMETERS>",
          with (start, { { "carrier", 300.0f } }), "" },
        { "an encoding declaration other than UTF-8 is read as UTF-8",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMETERS><PARAM id=\"beat\" value=\"5\" n=\"caf\xC3\xA9\"/></PARAMETERS>",
          with (start, { { "beat", 5.0f } }), "" },
        { "an attribute named base64: stays text, whatever size it claims, and is saved as read",
          header + "<PARAMETERS base64:x=\"-1.A\" base64:y=\"2000000000.A\"><PARAM id=\"beat\" value=\"6.0\" base64:z=\"3.VMjL\"/></PARAMETERS>",
          with (start, { { "beat", 6.0f } }),
          header + "<PARAMETERS base64:x=\"-1.A\" base64:y=\"2000000000.A\"><PARAM id=\"beat\" value=\"6.0\" base64:z=\"3.VMjL\"/>"
                   "<PARAM id=\"carrier\" value=\"300.0\"/><PARAM id=\"input\" value=\"1.0\"/><PARAM id=\"mix\" value=\"50.0\"/>"
                   "<PARAM id=\"output\" value=\"-1.0\"/><PARAM id=\"tone\" value=\"-12.0\"/></PARAMETERS>" },
        { "line breaks and indentation between elements are accepted",
          "<?xml version=\"1.0\"?>\n<PARAMETERS>\n  <PARAM id=\"beat\" value=\"12.3\"/>\n  <!-- note -->\n</PARAMETERS>\n",
          with (start, { { "beat", 12.3f } }), "" },
    };

    for (const auto& c : cases)
    {
        TeskelAudioProcessor processor;
        set (processor, start);
        load (processor, c.xml);
        EXPECT_EQ (valuesOf (processor), snapped (processor, c.expected)) << c.what;

        if (! c.savedAfter.empty())
        {
            EXPECT_EQ (xmlOf (stateOf (processor)), c.savedAfter) << c.what;
        }
    }
}

TEST (State, LoadedTextStaysUntilTheParameterChanges)
{
    TeskelAudioProcessor processor;
    load (processor, header + "<PARAMETERS><PARAM id=\"carrier\" value=\"220\"/><PARAM id=\"beat\" value=\"8\"/></PARAMETERS>");
    auto xml = xmlOf (stateOf (processor));
    EXPECT_NE (xml.find ("<PARAM id=\"carrier\" value=\"220\"/>"), std::string::npos) << xml;

    set (processor, { { "carrier", 221.0f } });
    xml = xmlOf (stateOf (processor));
    EXPECT_NE (xml.find ("<PARAM id=\"carrier\" value=\"221.0\"/>"), std::string::npos) << xml;
    EXPECT_NE (xml.find ("<PARAM id=\"beat\" value=\"8\"/>"), std::string::npos) << xml;
}

// Blobs that must be refused, leaving every parameter as it was.
TEST (State, RejectsInvalidBlobsSilently)
{
    const auto good = blobOf (defaultXml);
    auto withLength = [&] (std::int32_t length)
    {
        auto b = good;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };
    auto withMagicByte = [&] (char c)
    {
        auto b = good;
        static_cast<char*> (b.getData())[3] = c;
        return b;
    };

    constexpr int wholeBlob = std::numeric_limits<int>::min();
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        int size;
    };
    const Case cases[] = {
        { "empty", {}, 0 },
        { "header only", good, 8 },
        { "negative size", good, -5 },
        { "wrong magic", withMagicByte ('?'), (int) good.getSize() },
        { "zero length", withLength (0), (int) good.getSize() },
        { "negative length", withLength (-1), (int) good.getSize() },
        { "not XML", blobOf ("this is not xml"), wholeBlob },
        { "unclosed root", blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"3\"/>"), wholeBlob },
        { "no root element", blobOf (header), wholeBlob },
        { "cut mid-document", good, 100 },
        { "deep nesting", blobOf (nested (30000)), wholeBlob },
        { "nesting over the limit", blobOf (nested (65)), wholeBlob },
        { "entity bomb", blobOf (entityBomb()), wholeBlob },
        { "ten thousand entity references", blobOf (manyEntityReferences()), wholeBlob },
        { "a reference that runs past its attribute's closing quote, hiding deep nesting",
          blobOf ("<PARAMETERS a=\"&x\";<!-- \">" + repeat ("<x>", 200000) + " --></PARAMETERS>"), wholeBlob },
        { "a reference that runs past its attribute's closing quote, hiding a processing instruction",
          blobOf ("<PARAMETERS a=\"&x\";<!-- \"><?p?>t --></PARAMETERS>"), wholeBlob },
        { "any document type declaration, even without entities",
          blobOf (header + "<!DOCTYPE PARAMETERS><PARAMETERS><PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "an external document type",
          blobOf (header + "<!DOCTYPE PARAMETERS SYSTEM \"/etc/passwd\"><PARAMETERS><PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "an undefined entity", blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"&x;\"/></PARAMETERS>"), wholeBlob },
        { "a name outside ASCII", blobOf (header + "<PARAMETERS \xC3\xA9=\"1\"><PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "104 000 attributes on the root", blobOf (header + "<PARAMETERS" + [] { std::string a; for (int i = 0; i < 104000; ++i) a += " a" + std::to_string (i) + "=\"\""; return a; }() + "><PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "ten thousand and one elements", blobOf (header + "<PARAMETERS>" + repeat ("<x/>", 10000) + "<PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "ten thousand elements, to which a save would add the five missing parameters",
          blobOf (header + "<PARAMETERS>" + repeat ("<x/>", 9998) + "<PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "a value over 256 KiB", blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"3\" x=\"" + std::string (256 * 1024 + 1, 'z') + "\"/></PARAMETERS>"), wholeBlob },
        { "a state that escaping would write over 1 MiB",
          blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"3\"/><x a='" + std::string (180000, '"') + "'/></PARAMETERS>"), wholeBlob },
        { "a duplicate attribute", blobOf (header + "<PARAMETERS><PARAM id=\"beat\" id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "invalid UTF-8", blobOf (header + "<PARAMETERS a=\"\xC0\"><PARAM id=\"beat\" value=\"3\"/></PARAMETERS>"), wholeBlob },
        { "text over 1 MiB", blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"3\"/><x y=\"" + std::string (1 << 20, 'z') + "\"/></PARAMETERS>"), wholeBlob },
    };

    for (const auto& c : cases)
    {
        TeskelAudioProcessor processor;
        set (processor, { { "beat", 13.0f }, { "mix", 25.0f } });
        const auto before = stateOf (processor);

        const auto refused = processor.loadState (c.blob.getData(), c.size == wholeBlob ? (int) c.blob.getSize() : c.size);
        EXPECT_EQ (stateOf (processor), before) << c.what;
        EXPECT_TRUE (refused.has_value() && refused->isNotEmpty()) << c.what; // the renderer says why
    }
}

TEST (State, LengthFieldLargerThanTheDataStillReadsToTheTerminator)
{
    auto blob = blobOf (header + "<PARAMETERS><PARAM id=\"beat\" value=\"21\"/></PARAMETERS>");
    const std::int32_t huge = 0x7fffffff;
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &huge, 4);

    TeskelAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (value (processor, "beat"), 21.0f);
}

// The hostile texts that depend on the process locale in parsers that follow
// it, read in a UTF-8 locale as GTK and Qt hosts run.
TEST (State, RefusesTheSameBlobsInAUtf8Locale)
{
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "C.UTF-8"), nullptr);

    const std::string cases[] = {
        header + "<!DOCTYPE P [<!ENT\xC4\xB1TY a \"b\">]><PARAMETERS><PARAM id=\"beat\" value=\"&a;\"/></PARAMETERS>",
        header + "<PARAMETERS \xC3\xA9<!-- =\"\">" + repeat ("<a>", 200000) + "--></PARAMETERS>",
        header + "<PARAMETERS><r \xC3\xA9=\"<!--\">" + repeat ("<a>", 1000) + "--></r></PARAMETERS>",
    };

    for (const auto& xml : cases)
    {
        TeskelAudioProcessor processor;
        set (processor, { { "beat", 13.0f } });
        const auto before = stateOf (processor);
        load (processor, xml);
        EXPECT_EQ (stateOf (processor), before) << xml.substr (0, 80);
    }

    std::setlocale (LC_ALL, previous.c_str());
}

// The bounds hold for what the processor writes back: any state it takes is
// written within them, however much escaping grows it, and reads back as the
// same state. Documents near every bound, on both sides.
TEST (State, WhatIsTakenIsWrittenWithinTheBoundsAndReadsBack)
{
    auto attributes = [] (int n)
    {
        std::string a;
        for (int i = 0; i < n; ++i)
            a += " a" + std::to_string (i) + "=\"1\"";
        return a;
    };
    const std::string beat = "<PARAM id=\"beat\" value=\"3\"/>";

    struct Case
    {
        const char* what;
        std::string xml;
        bool taken;
    };
    const Case cases[] = {
        { "64 levels", header + "<PARAMETERS>" + beat + repeat ("<a>", 63) + repeat ("</a>", 63) + "</PARAMETERS>", true },
        { "65 levels", header + "<PARAMETERS>" + beat + repeat ("<a>", 64) + repeat ("</a>", 64) + "</PARAMETERS>", false },
        { "10 000 elements as written, with the five entries added", header + "<PARAMETERS>" + beat + repeat ("<x/>", 9993) + "</PARAMETERS>", true },
        { "one more", header + "<PARAMETERS>" + beat + repeat ("<x/>", 9994) + "</PARAMETERS>", false },
        { "256 attributes", header + "<PARAMETERS" + attributes (256) + ">" + beat + "</PARAMETERS>", true },
        { "257 attributes", header + "<PARAMETERS" + attributes (257) + ">" + beat + "</PARAMETERS>", false },
        { "quotes that grow sixfold to just under 1 MiB",
          header + "<PARAMETERS>" + beat + "<x a='" + std::string (174000, '"') + "'/></PARAMETERS>", true },
        { "characters outside ASCII that grow to references",
          header + "<PARAMETERS>" + beat + "<x a=\"" + repeat ("\xF0\x9F\x8E\xA7", 60000) + "\"/></PARAMETERS>", true },
        { "twice that", header + "<PARAMETERS>" + beat + "<x a=\"" + repeat ("\xF0\x9F\x8E\xA7", 60000) + "\" b=\"" + repeat ("\xF0\x9F\x8E\xA7", 60000) + "\"/></PARAMETERS>", false },
        { "a wide document of many entries",
          header + "<PARAMETERS>" + beat + [] { std::string w; for (int i = 0; i < 5000; ++i) w += "<PARAM id=\"x" + std::to_string (i) + "\" value=\"1\"/>"; return w; }() + "</PARAMETERS>", true },
    };

    for (const auto& c : cases)
    {
        TeskelAudioProcessor processor;
        load (processor, c.xml);
        EXPECT_EQ (value (processor, "beat"), c.taken ? 3.0f : 8.0f) << c.what;

        if (! c.taken)
            continue;

        // Every parameter moved, so each value is written at its longest.
        set (processor, { { "input", -0.1f }, { "carrier", 220.1f }, { "beat", 39.9f }, { "tone", -0.1f }, { "mix", 57.5f }, { "output", -0.1f } });
        const auto written = stateOf (processor);
        EXPECT_LE (written.getSize() - 9, ParameterState::limits().maxTextBytes) << c.what;

        TeskelAudioProcessor reader;
        reader.setStateInformation (written.getData(), (int) written.getSize());
        EXPECT_EQ (stateOf (reader), written) << c.what;
    }
}

TEST (State, ExtractsTheTextTheFrameworkReads)
{
    const auto blob = blobOf ("<a/>");
    const auto text = ParameterState::xmlTextOf (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, "<a/>");

    EXPECT_EQ (*ParameterState::xmlTextOf (blob.getData(), 10), "<a");
    EXPECT_FALSE (ParameterState::xmlTextOf (blob.getData(), 8).has_value());
    EXPECT_FALSE (ParameterState::xmlTextOf (nullptr, 100).has_value());
}
