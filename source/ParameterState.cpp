#include "ParameterState.h"

#include "DecimalText.h"
#include "StateGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParameterState
{
namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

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
} // namespace

void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    const auto xml = parameters.copyState().createXml();
    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    const auto text = StateGuard::xmlTextOf (data, sizeInBytes);

    if (! text.has_value() || ! StateGuard::isSafeToParse (*text))
        return;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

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

    parameters.replaceState (tree);
}
} // namespace ParameterState
