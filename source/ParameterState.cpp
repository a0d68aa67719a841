#include "ParameterState.h"

#include "DecimalText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ParameterState
{
namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!" read little-endian

// A later save rewrites changed values (up to 20 characters each), so a state
// is taken only when its text as written, with room for that, stays in bounds.
constexpr std::size_t rewriteAllowance = 256;

juce::StringArray sortedParameterIds (juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray ids;

    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->paramID);

    std::sort (ids.begin(), ids.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    return ids;
}

// The framework reads a "value" text with its own number reader, which turns
// "nan", "inf" or "1e400" into a non-finite parameter value, and overflows on
// an exponent of many digits. Where that reader and the plain leading-decimal
// reading disagree, or the text could overflow it, store the latter, clamped
// to the range, so that no parameter can become NaN or infinite.
void makeValueReadable (juce::ValueTree& entry, const juce::RangedAudioParameter& parameter)
{
    const auto* property = entry.getPropertyPointer (valueProperty);

    if (property == nullptr)
        return;

    const auto text = property->toString().toStdString();
    const auto decimalReading = DecimalText::leadingValue (text);

    if (! DecimalText::hasLongExponent (text))
    {
        const auto frameworkReading = (double) *property;
        const bool frameworkReadsFinitely = std::isfinite (frameworkReading)
                                            && std::abs (frameworkReading) <= (double) std::numeric_limits<float>::max();

        if (frameworkReadsFinitely && (float) frameworkReading == (float) decimalReading)
            return;
    }

    const auto& range = parameter.getNormalisableRange();
    entry.setProperty (valueProperty, juce::jlimit ((double) range.start, (double) range.end, decimalReading), nullptr);
}

std::uint32_t readLittleEndian32 (const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

// The tree is built here, not by the framework's own conversion, which turns
// an attribute named "base64:..." into a memory block of the size its value
// starts with, allocated before a character is read. Every attribute stays
// the text it was, so it is written back exactly as read. Text between
// elements is dropped: a tree has none. The depth is the document's, bounded.
juce::ValueTree treeOf (const juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());

    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty (element.getAttributeName (i), element.getAttributeValue (i), nullptr);

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (treeOf (*child), nullptr);

    return tree;
}

// Escaping on save can make the text grow (a quote becomes "&quot;", any
// character outside ASCII a reference of up to ten bytes), and entries are
// added for parameters the document left out: a state whose text as written
// would not be read back is refused now, not at the next start.
bool readsBackWhenWritten (const juce::ValueTree& tree)
{
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), written);

    auto bounds = limits();
    bounds.maxTextBytes -= rewriteAllowance;
    return SafeXml::parse (*xmlTextOf (written.getData(), (int) written.getSize()), bounds).outcome == SafeXml::Outcome::parsed;
}
} // namespace

SafeXml::Limits limits()
{
    return {};
}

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

void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    const auto xml = parameters.copyState().createXml();
    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<juce::String> load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    const auto text = xmlTextOf (data, sizeInBytes);

    if (! text.has_value())
        return "not a state: it does not start with the state header";

    const auto document = SafeXml::parse (*text, limits());

    if (document.outcome == SafeXml::Outcome::malformed)
        return "its XML is not well-formed";
    if (document.outcome == SafeXml::Outcome::refused)
        return "its XML is over the size bounds, declares a document type, or is not UTF-8";

    auto tree = treeOf (*document.root);

    // Every entry naming a parameter is read by the framework, the earlier of
    // two duplicates too, so each one must read as a finite number.
    for (auto entry : tree)
        if (auto* parameter = parameters.getParameter (entry[idProperty].toString()))
            makeValueReadable (entry, *parameter);

    // A parameter the document does not name keeps its value: give it a full
    // entry now, rather than letting the framework add a bare one that resets
    // it to its default.
    for (const auto& id : sortedParameterIds (parameters))
    {
        if (tree.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree entry ("PARAM");
        entry.setProperty (idProperty, id, nullptr);
        entry.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (entry, nullptr);
    }

    if (! readsBackWhenWritten (tree))
        return "as it would be saved again it would be over the size bounds";

    parameters.replaceState (tree);
    return std::nullopt;
}
} // namespace ParameterState
