#pragma once

#include "ToneMixer.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Adds a binaural beat to a stereo signal: a sine below the carrier on the
// left, one above it on the right, apart by the beat frequency.
class TeskelAudioProcessor : public juce::AudioProcessor
{
public:
    TeskelAudioProcessor();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    std::optional<juce::String> loadState (const void* data, int sizeInBytes); // why a state was refused

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // For an offline render only, set before its first block: with the mix
    // at 0 the tones' phases are moved on only when next heard, which then
    // takes as long as the silence was (too long for an audio callback).
    void letPhasesWait() { phasesMayWait = true; }

private:
    juce::AudioProcessorValueTreeState parameters;
    // Each block reads these, found once here rather than by name each time.
    const std::atomic<float>* const inputValue;
    const std::atomic<float>* const outputValue;
    const std::atomic<float>* const mixValue;
    const std::atomic<float>* const toneValue;
    const std::atomic<float>* const carrierValue;
    const std::atomic<float>* const beatValue;
    double currentSampleRate = 44100.0;
    tone::Mixer mixer;
    bool phasesMayWait = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskelAudioProcessor)
};
