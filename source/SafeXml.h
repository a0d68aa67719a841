#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// Every XML text from outside (state blobs, settings files, the device setup
// stored in them) is read here, by expat, and never by the framework's own
// parser: that one recurses once per nesting level, follows the process
// locale, expands entities and can loop on markup it misreads. Expat checks
// well-formedness and UTF-8; on top of it every document is bounded while it
// is read, and a document type declaration of any kind is refused, so no
// entity, internal or external, is ever defined.
namespace SafeXml
{
struct Limits
{
    std::size_t maxTextBytes = 1024 * 1024;
    std::size_t maxValueBytes = 256 * 1024; // one attribute value or run of text, decoded
    int maxDepth = 64;
    int maxElements = 10000;
    int maxAttributesPerElement = 256;
};

enum class Outcome
{
    parsed,    // a root element, within every bound
    malformed, // not a well-formed document: nothing in it is used
    refused    // over a bound, a document type declaration, invalid UTF-8 or a name outside ASCII
};

struct Result
{
    Outcome outcome = Outcome::malformed;
    std::unique_ptr<juce::XmlElement> root;
};

// The elements come out as the framework's parser would build them: attributes
// and children in document order, text runs (CDATA included) as text elements,
// runs of white space alone dropped; comments and processing instructions are
// skipped. The text is always read as UTF-8, whatever its declaration says.
Result parse (std::string_view text, const Limits& limits);
} // namespace SafeXml
