#pragma once

#include "Cues.h"
#include "NoiseBed.h"
#include "Sequence.h"
#include "Voices.h"

#include <array>
#include <memory>
#include <optional>

class TeskelAudioProcessor;

// The processor the plug-ins ship, driven from a sequence's automation as a
// host drives the plug-in: before each 64-frame block, every value that
// changed is set; the noise bed, when there is one, is laid under the tones
// first. The renderer and the live player both run this, so what one plays
// is what the other writes.
namespace renderer
{
constexpr int blockSize = 64;

// During a jump's 20 ms ramp values are set this often, so the ramp is a
// slope rather than a staircase of whole blocks.
constexpr int rampStep = 8;

// Every run fades in over this long from where it starts (its first frame,
// or --from) and out over this long before its end, so no run starts or
// stops with a click (--fade sets another length, 0 for none).
constexpr double edgeFadeSeconds = 0.010;

using Values = std::array<float, sequence::laneIds.size()>;

class Engine
{
public:
    // `length`: the frame at which the sequence ends (jump ramps finish by then).
    // `fadeSeconds`: the fade at each end of the run.
    // `cues`: the sequence's cues, made at this rate (none when null).
    Engine (const sequence::Sequence& sequence, const Values& startValues, double sampleRate, juce::int64 length,
            std::optional<noise::Colour> noise, juce::uint32 seed, double fadeSeconds = edgeFadeSeconds,
            std::shared_ptr<const soundtrack::Cues> cues = {});
    ~Engine();

    // Sets the values the automation has at `frame` (a block start) and says
    // for how many frames from there they hold: up to the next 64-frame
    // boundary (counted from the run's first frame) and whole blocks after
    // it, at least one frame, capped at `most`; during a jump's ramp, up to
    // the next 8-frame boundary.
    // Allocates nothing, takes no lock of its own, and waits for nothing.
    int setValuesAt (juce::int64 frame, int most);

    // Lays the voices, the layers (when given: n frames of them), the noise
    // and the cues under n frames of input (from the frame last given to
    // setValuesAt on) and runs the processor over them in place.
    void process (float* left, float* right, int n, const float* layersLeft = nullptr, const float* layersRight = nullptr);

    // The value of a lane at a frame, as it was or will be set.
    float valueAt (size_t lane, juce::int64 frame) const { return automation.valueAt (lane, frame); }

    // A voice's lane at a frame: Hz, or its level as a gain.
    double voiceValueAt (size_t voice, int lane, juce::int64 frame) const { return voices.valueAt (voice, lane, frame); }

    // For an offline render: the processor need not keep its silent tones'
    // phases up to date from block to block (see TeskelAudioProcessor).
    void renderOffline();

    // When set: every value set, by frame (for comparing with a host).
    void logTo (juce::OutputStream* stream) { log = stream; }

    // How many times a parameter of the processor has been set.
    long parameterChanges() const { return changes; }

private:
    std::unique_ptr<TeskelAudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, sequence::parameterIds.size()> parameters {};
    const sequence::Automation automation;
    Values lastSet {};
    std::optional<noise::Bed> bed;
    voices::Bank voices;
    std::shared_ptr<const soundtrack::Cues> cues;
    juce::int64 position = 0;
    std::optional<juce::int64> origin; // the first frame of the run
    const juce::int64 end, edgeFade;
    float noiseRms = 0.0f, noiseGain = 0.0f; // the lane's, and with the ducking
    long changes = 0;
    juce::OutputStream* log = nullptr;
    juce::MidiBuffer midi;
};
} // namespace renderer
