#include "SafeXml.h"

#include <expat.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace SafeXml
{
namespace
{
bool isAsciiName (const XML_Char* name)
{
    for (auto* p = reinterpret_cast<const unsigned char*> (name); *p != 0; ++p)
        if (*p >= 0x80)
            return false;
    return true;
}

// Expat checks the encoding too, but this tells bytes that are not text at
// all (refused) from text that is not a document (malformed).
bool isValidUtf8 (std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    const auto* end = p + text.size();

    while (p < end)
    {
        const auto c = *p++;

        if (c < 0x80)
            continue;

        int extra = 0;
        std::uint32_t codePoint = 0;

        if (c >= 0xc2 && c <= 0xdf)
            extra = 1, codePoint = c & 0x1fu;
        else if (c >= 0xe0 && c <= 0xef)
            extra = 2, codePoint = c & 0x0fu;
        else if (c >= 0xf0 && c <= 0xf4)
            extra = 3, codePoint = c & 0x07u;
        else
            return false;

        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }

        const std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };

        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        p += extra;
    }

    return true;
}

bool isBlank (const std::string& text)
{
    return text.find_first_not_of (" \t\r\n") == std::string::npos;
}

juce::String fromUtf8 (const char* text, std::size_t size)
{
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
}

// Builds the element tree from expat's callbacks, and stops expat at the
// first bound crossed, before anything past it is allocated.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserIn, const Limits& limitsIn) : parser (parserIn), limits (limitsIn)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStart, onEnd);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);
    }

    bool wasRefused() const { return refused; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    static TreeBuilder& self (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void flushText()
    {
        if (! open.empty() && ! isBlank (text))
            open.back()->addChildElement (juce::XmlElement::createTextElement (fromUtf8 (text.data(), text.size())));
        text.clear();
    }

    static void XMLCALL onStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = self (userData);

        if (b.refused)
            return;

        if ((int) b.open.size() >= b.limits.maxDepth || ++b.elements > b.limits.maxElements || ! isAsciiName (name))
            return b.refuse();

        b.flushText();
        auto element = std::make_unique<juce::XmlElement> (juce::String (juce::CharPointer_UTF8 (name)));

        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const std::string_view value (attributes[i + 1]);

            if (i / 2 >= b.limits.maxAttributesPerElement || value.size() > b.limits.maxValueBytes || ! isAsciiName (attributes[i]))
                return b.refuse();

            element->setAttribute (juce::Identifier (attributes[i]), fromUtf8 (value.data(), value.size()));
        }

        auto* raw = element.get();

        if (b.open.empty())
            b.root = std::move (element);
        else
            b.open.back()->addChildElement (element.release());

        b.open.push_back (raw);
    }

    static void XMLCALL onEnd (void* userData, const XML_Char*)
    {
        auto& b = self (userData);

        if (b.refused)
            return;

        b.flushText();
        b.open.pop_back();
    }

    static void XMLCALL onText (void* userData, const XML_Char* s, int length)
    {
        auto& b = self (userData);

        if (b.refused)
            return;

        if (b.text.size() + (std::size_t) length > b.limits.maxValueBytes)
            return b.refuse();

        b.text.append (s, (std::size_t) length);
    }

    static void XMLCALL onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self (userData).refuse();
    }

    XML_Parser parser;
    const Limits& limits;
    bool refused = false;
    int elements = 0;
    std::string text;
    std::vector<juce::XmlElement*> open;
    std::unique_ptr<juce::XmlElement> root;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};
} // namespace

Result parse (std::string_view text, const Limits& limits)
{
    Result result;

    if (text.size() > limits.maxTextBytes || text.size() > (std::size_t) INT_MAX || ! isValidUtf8 (text))
    {
        result.outcome = Outcome::refused;
        return result;
    }

    // Read as UTF-8 whatever the declaration says, as the framework reads it.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return result;

    TreeBuilder builder (parser.get(), limits);
    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

    if (builder.wasRefused())
        result.outcome = Outcome::refused;
    else if (status == XML_STATUS_OK)
    {
        result.root = builder.takeRoot();
        result.outcome = result.root != nullptr ? Outcome::parsed : Outcome::malformed;
    }

    if (result.outcome != Outcome::parsed)
        result.root.reset();

    return result;
}
} // namespace SafeXml
