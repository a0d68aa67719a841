// Built twice: with the default target and with -march=native, where the
// compiler could otherwise fuse multiplies and adds. Both must produce the
// stated arithmetic exactly.
#include "ToneMixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
struct Case
{
    float carrier, beat, inputGain, outputGain, mixFraction, toneGain;
    double sampleRate;
};

void referenceMix (std::vector<float>& left, std::vector<float>& right, const Case& c, double& leftPhase, double& rightPhase)
{
    const volatile float half = c.beat * 0.5f;
    const volatile float low = c.carrier - half;
    const volatile float high = c.carrier + half;
    const float leftFreq = low < 1.0f ? 1.0f : (float) low;
    const float rightFreq = high < 1.0f ? 1.0f : (float) high;
    const volatile double leftTurn = (double) leftFreq * 6.283185307179586;
    const volatile double rightTurn = (double) rightFreq * 6.283185307179586;
    const double leftIncrement = leftTurn / c.sampleRate;
    const double rightIncrement = rightTurn / c.sampleRate;

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        for (auto [x, phase] : { std::pair<float*, double*> { &left[i], &leftPhase }, { &right[i], &rightPhase } })
        {
            const volatile float t = (float) std::sin (*phase);
            const volatile float a = t * c.toneGain;
            const volatile float b = a * c.mixFraction;
            const volatile float d = c.inputGain * *x;
            const volatile float e = b + d;
            const volatile float y = e * c.outputGain;
            *x = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : (float) y);
        }

        leftPhase += leftIncrement;
        rightPhase += rightIncrement;
        if (leftPhase >= 6.283185307179586)
            leftPhase -= 6.283185307179586;
        if (rightPhase >= 6.283185307179586)
            rightPhase -= 6.283185307179586;
    }
}
} // namespace

TEST (ToneMixerExactness, MatchesStepByStepArithmetic)
{
    const Case cases[] = {
        { 220.0f, 8.0f, 1.0f, 1.0f, 1.0f, 0.0630957f, 44100.0 },
        { 20.0f, 40.0f, 15.848932f, 3.981072f, 1.0f, 0.001f, 48000.0 },
        { 432.1f, 0.5f, 0.0630957f, 0.0630957f, 0.333f, 1.0f, 96000.0 },
        { 1000.0f, 40.0f, 1.1220185f, 0.8912509f, 0.575f, 0.3548134f, 8000.0 },
    };

    std::mt19937 random (42);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);

    for (const auto& c : cases)
    {
        std::vector<float> left (4096), right (4096);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = sample (random), right[i] = sample (random);

        auto expectedLeft = left, expectedRight = right;
        double refLeftPhase = 0.0, refRightPhase = 0.0;
        referenceMix (expectedLeft, expectedRight, c, refLeftPhase, refRightPhase);

        double leftPhase = 0.0, rightPhase = 0.0;
        tone::Gains gains { c.inputGain, c.outputGain, c.mixFraction, c.toneGain };
        tone::mix (left.data(), right.data(), (int) left.size(), gains, tone::increments (c.carrier, c.beat, c.sampleRate), leftPhase, rightPhase);

        EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), left.size() * sizeof (float)), 0) << c.carrier;
        EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), right.size() * sizeof (float)), 0) << c.carrier;
        EXPECT_EQ (leftPhase, refLeftPhase);
        EXPECT_EQ (rightPhase, refRightPhase);
    }
}
