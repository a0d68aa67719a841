#pragma once

#include "Engine.h"
#include "InputFeeder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The audio device's callback: the engine the renderer runs, block by block
// in real time, so the device gets the samples the renderer writes. Every
// value comes from automation prepared beforehand and the input from the
// feeder's FIFO: the callback allocates nothing, takes no lock of its own,
// waits for nothing and touches no file.
//
// Pausing, seeking and stopping fade the output over a few milliseconds;
// while it is silent after such a fade the callback leaves everything as it
// is, which is when the control thread may move the position.
class Player : public juce::AudioIODeviceCallback
{
public:
    // `layers`: the feeder of the run's layers, when it has any.
    Player (const command_line::Run& run, InputFeeder* feeder, InputFeeder* layers = nullptr);

    // Control, from any thread but the audio one.
    void setPlaying (bool shouldPlay);
    bool isPlaying() const { return playing.load(); }
    // Faded out since the last setPlaying (false), the position held: only
    // a callback that saw that request says so.
    bool isSilent() const;
    bool hasEnded() const { return ended.load(); }
    bool deviceStopped() const { return stopped.load(); } // by itself (a JACK server that quit), or when removed
    // Goes up with every callback: a device that stops without saying so stops counting.
    unsigned callbacks() const { return callbackCount.load (std::memory_order_relaxed); }
    juce::int64 position() const { return frame.load(); }
    long underruns() const { return underrunCount.load(); }
    // Samples the ±1 limit held, as the renderer counts them.
    juce::int64 clipped() const { return clippedCount.load(); }
    juce::int64 length() const { return end; }

    // Moves the position; only while isSilent().
    void moveTo (juce::int64 newFrame);

    float valueAt (size_t lane, juce::int64 at) const { return engine.valueAt (lane, at); }
    const renderer::Engine& getEngine() const { return engine; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { stopped.store (false); }
    void audioDeviceStopped() override { stopped.store (true); }

private:
    bool nextBlock(); // false on an underrun

    renderer::Engine engine;
    InputFeeder* feeder;
    InputFeeder* layerFeeder;
    const juce::int64 end;
    const float fadeStep; // gain change a sample: about 5 ms from full to silence

    std::atomic<bool> playing { true }, ended { false }, stopped { false };
    std::atomic<unsigned> requests { 0 }, silentSince { 0 }; // setPlaying calls, and the one the callback fell silent after
    std::atomic<unsigned> callbackCount { 0 };
    std::atomic<juce::int64> frame;
    std::atomic<long> underrunCount { 0 };
    std::atomic<juce::int64> clippedCount { 0 };

    float gain = 1.0f;
    std::array<float, renderer::blockSize> left {}, right {}, layersLeft {}, layersRight {};
    int used = renderer::blockSize; // of the current block, already sent
};
