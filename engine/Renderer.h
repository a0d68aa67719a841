#pragma once

#include "AudioInput.h"
#include "AudioOutput.h"
#include "AudioSource.h"
#include "Engine.h"

#include <atomic>
#include <functional>

// The render itself: the processor the plug-ins ship, fed in 64-frame blocks,
// with each parameter set before a block as a host automating the plug-in
// sets it, so the tones stay phase-continuous through every glide.
namespace renderer
{
struct Job
{
    std::array<float, sequence::laneIds.size()> startValues {};
    const sequence::Sequence* sequence = nullptr;
    double sampleRate = 48000.0;
    juce::int64 frames = 0;     // the sequence's end
    juce::int64 firstFrame = 0; // where the render starts (the input is read from here on)
    audio_files::Input* input = nullptr; // silence without one
    audio_files::Source* layers = nullptr; // the layers mixed, when there are any
    std::shared_ptr<const soundtrack::Cues> cues;
    std::optional<noise::Colour> noise;  // laid under the tones with the input, at the noise lane's level
    juce::uint32 seed = 0;
    double fadeSeconds = edgeFadeSeconds; // at each end
    audio_files::Output* output = nullptr;
    juce::File automationLog; // when set: every value set, by frame (for comparing with a host)
    // Made by the caller for this job, else here. (The processor in it
    // keeps a timer on the message thread: a program with a running message
    // loop makes and deletes it there, and renders on another thread.)
    Engine* engine = nullptr;
};

struct Result
{
    juce::int64 frames = 0;     // the sequence's end
    juce::int64 firstFrame = 0; // where the render starts (the input is read from here on)
    float peak = 0.0f;
    juce::int64 clipped = 0; // samples the ±1 limit held
    bool interrupted = false;
    std::optional<audio_files::Problem> problem;
    double seconds = 0.0, encoderSeconds = 0.0;
};

// Called now and then with the frames done so far.
using Progress = std::function<void (juce::int64 framesDone)>;

Result render (const Job& job, const Progress& progress, const std::atomic<bool>& stop);
} // namespace renderer
