// Built twice: with the default target and with -march=native, where the
// compiler could otherwise fuse multiplies and adds. Both must produce the
// stated arithmetic exactly.
#include "ReferenceMixer.h"
#include "ToneMixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST (ToneMixerExactness, MatchesStepByStepArithmetic)
{
    const reference::Settings cases[] = {
        { 220.0f, 8.0f, 1.0f, 1.0f, 1.0f, 0.0630957f, 44100.0 },
        { 20.0f, 40.0f, 15.848932f, 3.981072f, 1.0f, 0.001f, 48000.0 },
        { 432.1f, 0.5f, 0.0630957f, 0.0630957f, 0.333f, 1.0f, 96000.0 },
        { 1000.0f, 40.0f, 1.1220185f, 0.8912509f, 0.575f, 0.3548134f, 8000.0 },
        // The mix at 0 takes no sines, but the zeros they add keep their signs.
        { 220.0f, 8.0f, 1.0f, 1.0f, 0.0f, 0.0630957f, 44100.0 },
        { 1000.0f, 40.0f, 0.5f, 0.8912509f, 0.0f, 1.0f, 8000.0 },
    };

    std::mt19937 random (42);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);

    for (const auto& c : cases)
    {
        std::vector<float> left (4096), right (4096);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = sample (random), right[i] = sample (random);
        for (std::size_t i = 0; i < left.size(); i += 4)
            left[i] = i % 8 == 0 ? 0.0f : -0.0f, right[i] = i % 8 == 0 ? -0.0f : 0.0f;

        auto expectedLeft = left, expectedRight = right;
        reference::Oscillators expected;
        expected.mix (expectedLeft.data(), expectedRight.data(), (int) expectedLeft.size(), c);

        double leftPhase = 0.0, rightPhase = 0.0;
        tone::Gains gains { c.inputGain, c.outputGain, c.mixFraction, c.toneGain };
        tone::mix (left.data(), right.data(), (int) left.size(), gains, tone::increments (c.carrier, c.beat, c.sampleRate), leftPhase, rightPhase);

        EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), left.size() * sizeof (float)), 0) << c.carrier;
        EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), right.size() * sizeof (float)), 0) << c.carrier;
        EXPECT_EQ (leftPhase, expected.leftPhase);
        EXPECT_EQ (rightPhase, expected.rightPhase);
    }
}

// A phase that is not finite restarts at 0; a finite one is left exactly as it is.
TEST (ToneMixerExactness, NonFinitePhaseRestartsAtZero)
{
    const reference::Settings c { 220.0f, 8.0f, 1.0f, 1.0f, 1.0f, 0.0630957f, 48000.0 };
    const double phases[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };

    for (const double phase : phases)
    {
        std::vector<float> left (256, 0.0f), right (256, 0.0f), expectedLeft (256, 0.0f), expectedRight (256, 0.0f);
        reference::Oscillators expected;
        expected.mix (expectedLeft.data(), expectedRight.data(), 256, c);

        double leftPhase = phase, rightPhase = phase;
        tone::mix (left.data(), right.data(), 256, { c.inputGain, c.outputGain, c.mixFraction, c.toneGain },
                   tone::increments (c.carrier, c.beat, c.sampleRate), leftPhase, rightPhase);

        EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), 256 * sizeof (float)), 0) << phase;
        EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), 256 * sizeof (float)), 0) << phase;
        EXPECT_EQ (leftPhase, expected.leftPhase);
    }
}

// The mixer walks its phases only when they are heard: with the mix at 0 it
// owes them, and pays when a -0 comes in, the frequencies change or the mix
// comes up. Block after block, every sample and the phases at the end must
// be what mix() gives when it walks every frame.
TEST (ToneMixerExactness, MixerThatOwesItsPhasesMatchesTheWalk)
{
    struct Block
    {
        int length;
        float carrier, mixFraction, inputGain;
        bool negativeZeros;
    };
    // Mix off for long runs, with and without -0 samples (from the input, or
    // from an input gain of 0), a change of frequency while off, and the mix
    // back up after an odd number of frames.
    const Block blocks[] = {
        { 64, 220.0f, 0.0f, 1.0f, false }, { 37, 220.0f, 0.0f, 1.0f, false }, { 64, 220.0f, 0.0f, 1.0f, true },
        { 512, 220.0f, 0.0f, 1.0f, false }, { 64, 221.5f, 0.0f, 1.0f, false }, { 9, 221.5f, 0.0f, 0.0f, false },
        { 64, 221.5f, 0.0f, 1.0f, false }, { 64, 221.5f, 0.5f, 1.0f, false }, { 300, 40.0f, 0.0f, 0.5f, false },
        { 64, 40.0f, 0.0f, 0.5f, true }, { 1000, 40.0f, 0.0f, 0.5f, false }, { 1, 40.0f, 1.0f, 0.5f, false },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
    tone::Mixer mixer;
    double leftPhase = 0.0, rightPhase = 0.0;

    for (const auto& b : blocks)
    {
        std::vector<float> left ((size_t) b.length), right ((size_t) b.length);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = sample (random), right[i] = sample (random);
        if (b.negativeZeros)
            left[left.size() / 2] = -0.0f, right.back() = -0.0f;

        auto expectedLeft = left, expectedRight = right;
        const tone::Gains gains { b.inputGain, 0.9f, b.mixFraction, 0.25f };
        const auto inc = tone::increments (b.carrier, 8.0f, 48000.0);
        tone::mix (expectedLeft.data(), expectedRight.data(), b.length, gains, inc, leftPhase, rightPhase);
        mixer.process (left.data(), right.data(), b.length, gains, inc, true);

        EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), left.size() * sizeof (float)), 0) << b.length << " " << b.carrier;
        EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), right.size() * sizeof (float)), 0) << b.length << " " << b.carrier;
    }

    double owedLeft = 0.0, owedRight = 0.0;
    mixer.phases (owedLeft, owedRight);
    EXPECT_EQ (owedLeft, leftPhase);
    EXPECT_EQ (owedRight, rightPhase);
}
