#pragma once

#include <algorithm>
#include <cmath>

// The per-sample arithmetic of the tone mixer, free of the framework so that
// it can be checked bit for bit in any build configuration. The order of the
// multiplications and the float/double split are part of the output format.
namespace tone
{
constexpr double twoPi = 6.283185307179586;

struct Gains
{
    float input = 1.0f;
    float output = 1.0f;
    float mixFraction = 1.0f;
    float tone = 0.0f;
};

struct Increments
{
    double left = 0.0;
    double right = 0.0;
};

inline Increments increments (float carrier, float beat, double sampleRate)
{
    const float half = beat * 0.5f;
    const float leftFreq = std::max (carrier - half, 1.0f);
    const float rightFreq = std::max (carrier + half, 1.0f);
    return { leftFreq * twoPi / sampleRate, rightFreq * twoPi / sampleRate };
}

// NaN passes through unchanged: both comparisons are false for it.
inline float hardLimit (float x)
{
    if (x < -1.0f)
        return -1.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

inline void mix (float* left, float* right, int numSamples, const Gains& g, Increments inc, double& leftPhase, double& rightPhase)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto toneL = (float) std::sin (leftPhase);
        const auto toneR = (float) std::sin (rightPhase);

        left[i] = hardLimit (((toneL * g.tone * g.mixFraction) + g.input * left[i]) * g.output);
        right[i] = hardLimit (((toneR * g.tone * g.mixFraction) + g.input * right[i]) * g.output);

        leftPhase += inc.left;
        rightPhase += inc.right;

        if (leftPhase >= twoPi)
            leftPhase -= twoPi;
        if (rightPhase >= twoPi)
            rightPhase -= twoPi;
    }
}
} // namespace tone
