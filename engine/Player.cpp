#include "Player.h"

#include <cmath>

Player::Player (const command_line::Run& run, InputFeeder* inputFeeder, InputFeeder* layers)
    : engine (run.sequence, run.start, run.rate, run.frames, run.noise, run.seed, run.fadeSeconds, run.cues)
    , feeder (inputFeeder)
    , layerFeeder (layers)
    , end (run.frames)
    , fadeStep ((float) (1.0 / (0.005 * run.rate)))
    , frame (run.firstFrame)
{
}

void Player::setPlaying (bool shouldPlay)
{
    playing.store (shouldPlay);
    requests.fetch_add (1);
}

bool Player::isSilent() const
{
    return ! playing.load() && silentSince.load() == requests.load();
}

void Player::moveTo (juce::int64 newFrame)
{
    jassert (isSilent());
    frame.store (std::clamp<juce::int64> (newFrame, 0, end));
    used = renderer::blockSize;
    ended.store (newFrame >= end);
}

bool Player::nextBlock()
{
    const auto at = frame.load (std::memory_order_relaxed);
    // Both sources have the block, or neither is taken from.
    if ((feeder != nullptr && feeder->framesReady() < renderer::blockSize)
        || (layerFeeder != nullptr && layerFeeder->framesReady() < renderer::blockSize))
        return false;
    if (feeder == nullptr)
        left.fill (0.0f), right.fill (0.0f);
    else if (! feeder->pull (left.data(), right.data(), renderer::blockSize))
        return false;
    if (layerFeeder != nullptr)
        layerFeeder->pull (layersLeft.data(), layersRight.data(), renderer::blockSize);

    // One block at a time: the values for this block are set at its start,
    // as the renderer sets them at the same frames.
    for (int done = 0; done < renderer::blockSize;)
    {
        const auto n = engine.setValuesAt (at + done, renderer::blockSize - done);
        if (layerFeeder != nullptr)
            engine.process (left.data() + done, right.data() + done, n, layersLeft.data() + done, layersRight.data() + done);
        else
            engine.process (left.data() + done, right.data() + done, n);
        done += n;
    }
    // Frames past the end are never played, and not counted.
    int atLimit = 0;
    const auto toPlay = (int) std::min<juce::int64> (renderer::blockSize, end - at);
    for (int i = 0; i < toPlay; ++i)
        atLimit += (std::abs (left[(size_t) i]) >= 1.0f ? 1 : 0) + (std::abs (right[(size_t) i]) >= 1.0f ? 1 : 0);
    if (atLimit > 0)
        clippedCount.fetch_add (atLimit, std::memory_order_relaxed);
    used = 0;
    return true;
}

void Player::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    callbackCount.fetch_add (1, std::memory_order_relaxed);
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    if (numOutputs < 1 || outputs[0] == nullptr)
        return;
    auto* outLeft = outputs[0];
    auto* outRight = numOutputs > 1 && outputs[1] != nullptr ? outputs[1] : nullptr;

    // The request is read before the state it asks for, so a callback that
    // says it is silent after a request has seen that request.
    const auto request = requests.load();
    const bool wanted = playing.load();
    if (! wanted && gain <= 0.0f)
    {
        silentSince.store (request);
        return;
    }

    for (int i = 0; i < numSamples;)
    {
        auto at = frame.load (std::memory_order_relaxed);
        if (at >= end)
        {
            ended.store (true);
            return;
        }
        if (used == renderer::blockSize && ! nextBlock())
        {
            // Silence for the rest of this callback, faded into: the last
            // block played backwards (so it goes on from the very sample
            // where it stopped) while its level falls to nothing. What
            // follows fades in again.
            underrunCount.fetch_add (1);
            const auto n = std::min (renderer::blockSize, numSamples - i);
            for (int k = 0; k < n && gain > 0.0f; ++k)
            {
                const auto fall = gain * (1.0f - (float) (k + 1) / (float) n);
                outLeft[i + k] = left[(size_t) (renderer::blockSize - 1 - k)] * fall;
                if (outRight != nullptr)
                    outRight[i + k] = right[(size_t) (renderer::blockSize - 1 - k)] * fall;
            }
            gain = 0.0f;
            return;
        }

        const auto n = (int) std::min<juce::int64> ({ (juce::int64) (renderer::blockSize - used), (juce::int64) (numSamples - i), end - at });
        if (wanted && gain >= 1.0f)
        {
            std::copy_n (left.data() + used, n, outLeft + i);
            if (outRight != nullptr)
                std::copy_n (right.data() + used, n, outRight + i);
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                gain = std::clamp (gain + (wanted ? fadeStep : -fadeStep), 0.0f, 1.0f);
                outLeft[i + k] = left[(size_t) (used + k)] * gain;
                if (outRight != nullptr)
                    outRight[i + k] = right[(size_t) (used + k)] * gain;
            }
        }
        used += n;
        i += n;
        frame.store (at + n, std::memory_order_relaxed);

        if (! wanted && gain <= 0.0f)
            return; // faded out: the rest is silence, the position held
    }
}
