#pragma once

#include <cmath>

// The tone mixer's arithmetic written out step by step. Every intermediate is
// stored through a volatile float or double, so no compiler can fuse, reorder
// or widen it, whatever the target CPU.
namespace reference
{
struct Settings
{
    float carrier, beat, inputGain, outputGain, mixFraction, toneGain;
    double sampleRate;
};

struct Oscillators
{
    double leftPhase = 0.0, rightPhase = 0.0;

    void mix (float* left, float* right, int numSamples, const Settings& s)
    {
        constexpr double twoPi = 6.283185307179586;
        const volatile float half = s.beat * 0.5f;
        const volatile float low = s.carrier - half;
        const volatile float high = s.carrier + half;
        const float leftFreq = low < 1.0f ? 1.0f : (float) low;
        const float rightFreq = high < 1.0f ? 1.0f : (float) high;
        const volatile double leftTurn = (double) leftFreq * twoPi;
        const volatile double rightTurn = (double) rightFreq * twoPi;
        const double leftIncrement = leftTurn / s.sampleRate;
        const double rightIncrement = rightTurn / s.sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = sample (left[i], leftPhase, s);
            right[i] = sample (right[i], rightPhase, s);

            leftPhase += leftIncrement;
            rightPhase += rightIncrement;
            if (leftPhase >= twoPi)
                leftPhase -= twoPi;
            if (rightPhase >= twoPi)
                rightPhase -= twoPi;
        }
    }

private:
    static float sample (float x, double phase, const Settings& s)
    {
        const volatile float tone = (float) std::sin (phase);
        const volatile float scaledTone = tone * s.toneGain;
        const volatile float mixedTone = scaledTone * s.mixFraction;
        const volatile float gainedInput = s.inputGain * x;
        const volatile float sum = mixedTone + gainedInput;
        const volatile float y = sum * s.outputGain;
        return y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : (float) y);
    }
};
} // namespace reference
