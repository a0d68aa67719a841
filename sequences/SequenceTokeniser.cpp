/*
 * Splits sequence text into coloured tokens, choosing the kind from the first character after any
 * white space. A call consumes one token and keeps nothing for the next, so strings and table
 * headers end at the line's end even when left open.
 */
#include "SequenceTokeniser.h"

namespace
{
bool isNameChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-';
}

void skipToLineEnd (juce::CodeDocument::Iterator& source)
{
    while (! source.isEOF() && source.peekNextChar() != '\n' && source.peekNextChar() != '\r')
        source.skip();
}
} // namespace

int SequenceTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace();
    const auto c = source.peekNextChar();
    if (c == 0)
        return plain;
    if (c == '#')
    {
        skipToLineEnd (source);
        return comment;
    }
    if (c == '"' || c == '\'')
    {
        source.skip();
        for (bool escaped = false; ! source.isEOF();)
        {
            const auto next = source.peekNextChar();
            if (next == '\n' || next == '\r')
                break; // not closed on its line: the reader says so
            source.skip();
            if (next == c && ! escaped)
                break;
            // Only double quotes have escapes. In "a\\" the second backslash is itself escaped, so
            // the quote after it closes the string.
            escaped = c == '"' && next == '\\' && ! escaped;
        }
        return text;
    }
    if (c == '[')
    {
        while (! source.isEOF() && source.peekNextChar() != ']' && source.peekNextChar() != '\n')
            source.skip();
        // Takes both closing brackets of a header such as [[point]].
        while (source.peekNextChar() == ']')
            source.skip();
        return table;
    }
    if (juce::CharacterFunctions::isDigit (c) || c == '+' || c == '-' || c == '.')
    {
        // Numbers, and .sbg's times and tone specifications (200+10/20, +0:05:00).
        source.skip();
        // Letters count as well, so 1e-3 is one number.
        while (isNameChar (source.peekNextChar()) || juce::String ("+-./:@").containsChar (source.peekNextChar()))
            source.skip();
        return number;
    }
    if (isNameChar (c))
    {
        while (isNameChar (source.peekNextChar()))
            source.skip();
        // A name before "=" (TOML), "." (a dotted key) or ":" (an .sbg definition) is a key.
        auto ahead = source;
        // Looks ahead on a copy of the iterator: the blanks and the sign after the name stay in
        // `source` for the next call.
        while (ahead.peekNextChar() == ' ' || ahead.peekNextChar() == '\t')
            ahead.skip();
        const auto after = ahead.peekNextChar();
        return after == '=' || after == '.' || after == ':' ? key : plain;
    }
    // Any other character is taken by itself. Something has to be consumed here, or the same place
    // would be read again without end.
    source.skip();
    return plain;
}

juce::CodeEditorComponent::ColourScheme SequenceTokeniser::getDefaultColourScheme()
{
    // The editor finds a colour by the token's number, so these entries must keep the order of the
    // Token enum.
    juce::CodeEditorComponent::ColourScheme scheme;
    scheme.set ("Plain", juce::Colour (0xffdde3ea));
    scheme.set ("Comment", juce::Colour (0xff7d8794));
    scheme.set ("Key", juce::Colour (0xff8fc4ff));
    scheme.set ("Text", juce::Colour (0xffb5e08f));
    scheme.set ("Number", juce::Colour (0xffffc27a));
    scheme.set ("Table", juce::Colour (0xffe0a0f0));
    return scheme;
}
