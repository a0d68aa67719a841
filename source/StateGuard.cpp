#include "StateGuard.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace StateGuard
{
namespace
{
constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!" read little-endian

std::uint32_t readLittleEndian32 (const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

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
        {
            extra = 1;
            codePoint = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            codePoint = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            codePoint = c & 0x07u;
        }
        else
        {
            return false;
        }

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

// The parser reads an entity reference up to its ';' (a character reference
// up to 12 characters), whatever it holds. A '<' inside one would be markup
// to this walk but text to the parser.
bool hasMarkupInsideReferences (std::string_view text)
{
    bool inReference = false;

    for (char c : text)
    {
        if (c == '&')
            inReference = true;
        else if (c == ';')
            inReference = false;
        else if (c == '<' && inReference)
            return true;
    }

    return false;
}

bool containsIgnoringCase (std::string_view text, std::string_view lowerCaseNeedle)
{
    const auto it = std::search (text.begin(), text.end(), lowerCaseNeedle.begin(), lowerCaseNeedle.end(),
                                 [] (char a, char b) { return std::tolower ((unsigned char) a) == b; });
    return it != text.end();
}

// Walks the markup the way the framework's parser does, counting how deep its
// elements nest. Wherever the parser's reading is unclear, the walk counts one
// level more, never less: comments and processing instructions between any
// two tokens, a quote only where an attribute value starts, a declaration
// only before the first element, and a tag that breaks off at any character
// the parser does not expect there.
class MarkupWalker
{
public:
    MarkupWalker (std::string_view textIn, const Limits& limitsIn) : text (textIn), limits (limitsIn) {}

    bool nestsWithinLimits()
    {
        while ((pos = text.find ('<', pos)) != std::string_view::npos)
        {
            if (startsWith ("<!--"))
                skipPast ("-->", 4);
            else if (startsWith ("<![CDATA["))
                skipPast ("]]>", 9);
            else if (startsWith ("<?"))
            {
                // Inside an element, the parser steps back over a processing
                // instruction followed by text, again and again: it never ends.
                if (elements > 0)
                    return false;
                skipPast ("?>", 2);
            }
            else if (startsWith ("<!DOCTYPE") && elements == 0)
                skipDeclaration();
            else if (startsWith ("<!"))
                pos += 2;
            else if (startsWith ("</"))
            {
                depth = std::max (0, depth - 1);
                skipPast (">", 2);
            }
            else if (! openTag())
                return false;
        }

        return true;
    }

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (std::string_view s) const { return text.compare (pos, s.size(), s) == 0; }

    void skipPast (std::string_view terminator, std::size_t from)
    {
        const auto end = text.find (terminator, pos + from);
        pos = end == std::string_view::npos ? text.size() : end + terminator.size();
    }

    void skipDeclaration()
    {
        int open = 1;

        for (++pos; pos < text.size() && open > 0; ++pos)
        {
            if (text[pos] == '<')
                ++open;
            else if (text[pos] == '>')
                --open;
        }
    }

    // White space, and the comments and processing instructions the parser
    // skips along with it.
    void skipSpace()
    {
        while (pos < text.size())
        {
            if (isSpace (text[pos]))
                ++pos;
            else if (startsWith ("<!--"))
                skipPast ("-->", 4);
            else if (startsWith ("<?"))
                skipPast ("?>", 2);
            else
                return;
        }
    }

    void skipName()
    {
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
    }

    bool opened()
    {
        return ++depth <= limits.maxDepth;
    }

    bool openTag()
    {
        if (++elements > limits.maxElements)
            return false;

        ++pos;
        skipSpace();
        skipName();

        for (;;)
        {
            skipSpace();

            if (pos >= text.size())
                return true;

            if (startsWith ("/>"))
            {
                pos += 2;
                return true;
            }

            if (text[pos] == '>')
            {
                ++pos;
                return opened();
            }

            if (! isNameChar (text[pos]))
                return opened();

            skipName();
            skipSpace();

            // The parser takes the character after a name as its '=' whatever
            // it is, and reads on after it.
            if (pos >= text.size() || text[pos] != '=')
            {
                ++pos;
                return opened();
            }

            ++pos;
            skipSpace();

            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return opened();

            const auto close = text.find (text[pos], pos + 1);
            pos = close == std::string_view::npos ? text.size() : close + 1;
        }
    }

    std::string_view text;
    const Limits& limits;
    std::size_t pos = 0;
    int depth = 0;
    int elements = 0;
};
} // namespace

std::optional<std::string_view> xmlTextOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (readLittleEndian32 (bytes) != stateMagic)
        return std::nullopt;

    const auto length = (std::int32_t) readLittleEndian32 (bytes + 4);

    if (length <= 0)
        return std::nullopt;

    const auto available = (std::size_t) std::min (length, sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    return std::string_view (text, zero != nullptr ? (std::size_t) (zero - text) : available);
}

bool isSafeToParse (std::string_view text, const Limits& limits)
{
    if (text.size() > limits.maxTextBytes || ! isValidUtf8 (text))
        return false;

    // Entity declarations are what make the parser's work grow faster than
    // the text; a parameter state never needs them.
    if (containsIgnoringCase (text, "<!entity") || hasMarkupInsideReferences (text))
        return false;

    return MarkupWalker (text, limits).nestsWithinLimits();
}
} // namespace StateGuard
