#include "LivePlayback.h"

#include <chrono>
#include <cmath>
#include <thread>

LivePlayback::LivePlayback (juce::AudioDeviceManager& d)
    : devices (d)
{
    devices.addChangeListener (this);
}

LivePlayback::~LivePlayback()
{
    devices.removeChangeListener (this);
    stopPlayer();
}

double LivePlayback::deviceRate() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device->getCurrentSampleRate() : 0.0;
}

double LivePlayback::position() const
{
    if (player != nullptr && run != nullptr)
        return (double) player->position() / run->rate;
    return pausedAt;
}

void LivePlayback::setSequence (const sequence::Sequence& newSequence, const juce::File& newFile, double newLength)
{
    const bool wasPlaying = isPlaying();
    const auto at = position();
    stopPlayer();
    sequence = newSequence;
    file = newFile;
    lengthSeconds = newLength;
    pausedAt = at < lengthSeconds ? at : 0.0;
    if (wasPlaying)
        play();
}

void LivePlayback::Listening::audioDeviceIOCallbackWithContext (const float* const* in, int ins, float* const* out, int outs, int frames,
                                                                const juce::AudioIODeviceCallbackContext& context)
{
    player->audioDeviceIOCallbackWithContext (in, ins, out, outs, frames, context);
    if (const auto g = gain.load (std::memory_order_relaxed); g != 1.0f)
        for (int c = 0; c < outs; ++c)
            if (out[c] != nullptr)
                juce::FloatVectorOperations::multiply (out[c], g, frames);
}

void LivePlayback::setListeningLevel (float decibels)
{
    listening.gain.store (decibels >= 0.0f ? 1.0f : juce::Decibels::decibelsToGain (decibels, -60.0f), std::memory_order_relaxed);
}

void LivePlayback::clearSequence()
{
    stopPlayer();
    sequence.reset();
    lengthSeconds = pausedAt = 0.0;
    if (onStateChange)
        onStateChange();
}

void LivePlayback::play()
{
    if (player != nullptr || ! sequence)
        return;
    if (deviceRate() == 0.0 || deviceFailed)
    {
        // A device that stopped (a JACK server that quit) is opened again,
        // with the setup it had.
        deviceFailed = false;
        devices.closeAudioDevice();
        devices.restartLastAudioDevice();
    }
    // From the end, playing starts over.
    if (pausedAt >= lengthSeconds)
        pausedAt = 0.0;
    const auto rate = deviceRate();
    if (! (rate >= 8000.0 && rate <= 384000.0))
    {
        if (onProblem)
            onProblem (rate > 0.0 ? "the audio device runs at " + juce::String (rate, 0) + " Hz; Orvantel plays at 8000 to 384000 Hz"
                                  : "no audio device is open: choose one in Audio Settings");
        return;
    }
    try
    {
        command_line::RunOptions options;
        options.sequenceFile = file;
        auto newRun = std::make_unique<command_line::Run> (command_line::settle (options, *sequence));
        command_line::openInput (*newRun, true);
        command_line::complete (*newRun, options, rate);
        // From the position shown, as --from would start there.
        newRun->firstFrame = std::clamp<juce::int64> (std::llround (pausedAt * rate), 0, newRun->frames - 1);
        if (auto problem = command_line::startInput (*newRun, neverStop))
            throw command_line::Failure { problem->message };
        auto newFeeders = Feeders::start (*newRun, neverStop);
        run = std::move (newRun);
        feeders = std::move (newFeeders);
        player = std::make_unique<Player> (*run, feeders.input.get(), feeders.layers.get());
        listening.player = player.get();
        devices.addAudioCallback (&listening);
        lastCallbacks = player->callbacks();
        lastCallbackSeen = juce::Time::getMillisecondCounter();
        startTimerHz (10); // the end, a stopped device, a failed input
    }
    catch (const command_line::Failure& failure)
    {
        player.reset();
        feeders = {};
        run.reset();
        if (onProblem)
            onProblem (failure.message);
    }
    if (onStateChange)
        onStateChange();
}

void LivePlayback::stopPlayer()
{
    stopTimer();
    if (player == nullptr)
        return;
    pausedAt = position();
    player->setPlaying (false);
    // Faded out within a few milliseconds; a device that stopped calling
    // back is not waited for longer than this.
    for (int waited = 0; waited < 500 && ! player->isSilent() && ! player->hasEnded(); waited += 2)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    devices.removeAudioCallback (&listening);
    player.reset();
    feeders = {};
    run.reset();
}

void LivePlayback::pause()
{
    stopPlayer();
    if (onStateChange)
        onStateChange();
}

void LivePlayback::seekTo (double seconds)
{
    const bool wasPlaying = isPlaying();
    stopPlayer();
    pausedAt = std::clamp (seconds, 0.0, std::max (0.0, lengthSeconds));
    // At the end it stays there, paused; Play starts over.
    if (wasPlaying && pausedAt < lengthSeconds)
        play();
    else if (onStateChange)
        onStateChange();
}

void LivePlayback::timerCallback()
{
    if (player == nullptr)
        return;
    if (player->hasEnded())
    {
        // The end: back to the start, ready to play again.
        stopPlayer();
        pausedAt = 0.0;
        if (onStateChange)
            onStateChange();
        return;
    }
    // A device that calls back no more has stopped, said so or not: a JACK
    // server that quit before the framework heard of it, or one that hangs.
    // The longest device period is well under this.
    constexpr juce::uint32 silentDeviceLimit = 3000;
    const auto now = juce::Time::getMillisecondCounter();
    if (const auto seen = player->callbacks(); seen != lastCallbacks)
        lastCallbacks = seen, lastCallbackSeen = now;
    auto* device = devices.getCurrentAudioDevice();
    if (player->deviceStopped() || device == nullptr || ! device->isPlaying() || now - lastCallbackSeen > silentDeviceLimit)
    {
        const auto name = device != nullptr ? "\"" + device->getName() + "\" (" + device->getTypeName() + ")" : juce::String();
        stopPlayer();
        deviceFailed = true;
        if (onStopped)
            onStopped ("Playing stopped: the audio device " + name + (name.isEmpty() ? "" : " ") + "stopped; Play opens it again");
        if (onStateChange)
            onStateChange();
        return;
    }
    if (auto problem = feeders.problem())
    {
        stopPlayer();
        if (onProblem)
            onProblem (problem->message);
        if (onStateChange)
            onStateChange();
    }
}

void LivePlayback::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Another device or rate: the run is made again for it. A device that
    // closed by itself is the timer's to report.
    if (player != nullptr && run != nullptr && deviceRate() != 0.0 && deviceRate() != run->rate)
    {
        stopPlayer();
        play();
    }
}
