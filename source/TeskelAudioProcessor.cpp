/*
 * Wraps the tone mixer as a JUCE plug-in: it declares six float parameters, reads each of them
 * once per block and lets the mixer work in place on the first two channels. The constructor
 * builds the parameter tree first and then keeps pointers to its atomic values, so processBlock
 * needs no lookup by name. prepareToPlay has to come before a new stream, as it sets the rate the
 * phase steps are computed from and restarts the phases, which otherwise carry on from block to
 * block. Saving and loading work on the same parameter tree through ParameterState.
 */
#include "TeskelAudioProcessor.h"

#include "ParameterState.h"
#include "ToneMixer.h"

namespace
{
struct ParameterSpec
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* label;
};

// Table order is the order of the host's parameter list and the generic editor.
constexpr ParameterSpec parameterSpecs[] = {
    { "input", "Input", -24.0f, 24.0f, 0.0f, " dB" },
    { "carrier", "Carrier", 20.0f, 1000.0f, 220.0f, " Hz" },
    { "beat", "Binaural Difference", 0.5f, 40.0f, 8.0f, " Hz" },
    { "tone", "Tone Level", -60.0f, 0.0f, -24.0f, " dB" },
    { "mix", "Wet Mix", 0.0f, 100.0f, 100.0f, " %" },
    { "output", "Output", -24.0f, 12.0f, 0.0f, " dB" },
};

// A host can hand a parameter NaN (the normalised range passes it through):
// that block uses the fallback instead, so the phases never take it in.
float readParameter (const std::atomic<float>* value, float fallback)
{
    // getRawParameterValue gives null for an id it does not know, and that ends in the fallback
    // too. Relaxed order is enough, as each value is used on its own and no other memory is
    // published through it.
    if (value != nullptr)
        if (const auto v = value->load (std::memory_order_relaxed); std::isfinite (v))
            return v;
    return fallback;
}
} // namespace

TeskelAudioProcessor::TeskelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
    , inputValue (parameters.getRawParameterValue ("input"))
    , outputValue (parameters.getRawParameterValue ("output"))
    , mixValue (parameters.getRawParameterValue ("mix"))
    , toneValue (parameters.getRawParameterValue ("tone"))
    , carrierValue (parameters.getRawParameterValue ("carrier"))
    , beatValue (parameters.getRawParameterValue ("beat"))
{
}

// Runs while the constructor is still building its members, so it is static and uses none of them.
// The ids in the table must stay the ones the constructor looks up.
juce::AudioProcessorValueTreeState::ParameterLayout TeskelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterSpecs)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.id, 1 },
            spec.name,
            juce::NormalisableRange<float> (spec.minimum, spec.maximum, 0.1f, 1.0f, false),
            spec.defaultValue,
            juce::AudioParameterFloatAttributes()
                .withLabel (spec.label)
                .withCategory (juce::AudioProcessorParameter::genericParameter)));

    return layout;
}

const juce::String TeskelAudioProcessor::getName() const { return "Orvantel"; }

void TeskelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The comparison is false for zero, negative and NaN rates alike, so each of them gives 44100
    // and tone::increments never divides by zero or NaN.
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    mixer.reset();
}

void TeskelAudioProcessor::releaseResources() {}

void TeskelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Leaves before the mixer runs, so a block with fewer than two channels keeps its samples and
    // does not move the phases.
    if (buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // For example, -24 dB becomes a gain of about 0.063 and a mix of 100 % becomes 1. The
    // fallbacks repeat the defaults in parameterSpecs, so change both together.
    tone::Gains gains;
    gains.input = juce::Decibels::decibelsToGain (readParameter (inputValue, 0.0f));
    gains.output = juce::Decibels::decibelsToGain (readParameter (outputValue, 0.0f));
    gains.mixFraction = readParameter (mixValue, 100.0f) * 0.01f;
    gains.tone = juce::Decibels::decibelsToGain (readParameter (toneValue, -24.0f));

    mixer.process (left, right, buffer.getNumSamples(), gains,
                   tone::increments (readParameter (carrierValue, 220.0f), readParameter (beatValue, 8.0f), currentSampleRate),
                   phasesMayWait);
}

bool TeskelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

double TeskelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TeskelAudioProcessor::acceptsMidi() const { return false; }
bool TeskelAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TeskelAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool TeskelAudioProcessor::hasEditor() const { return true; }

int TeskelAudioProcessor::getNumPrograms() { return 1; }
int TeskelAudioProcessor::getCurrentProgram() { return 0; }
void TeskelAudioProcessor::setCurrentProgram (int) {}
const juce::String TeskelAudioProcessor::getProgramName (int) { return {}; }
void TeskelAudioProcessor::changeProgramName (int, const juce::String&) {}

void TeskelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    ParameterState::save (parameters, destData);
}

void TeskelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The reason for a refusal is dropped here, as the host's interface returns nothing; callers
    // that want it use loadState.
    loadState (data, sizeInBytes);
}

std::optional<juce::String> TeskelAudioProcessor::loadState (const void* data, int sizeInBytes)
{
    return ParameterState::load (parameters, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TeskelAudioProcessor();
}
