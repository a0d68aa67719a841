#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// Each phase one sample on, kept below a whole turn.
inline void advance (double& leftPhase, double& rightPhase, Increments inc)
{
    leftPhase += inc.left;
    rightPhase += inc.right;

    if (leftPhase >= twoPi)
        leftPhase -= twoPi;
    if (rightPhase >= twoPi)
        rightPhase -= twoPi;
}

// Sines first, a short run at a time, then the gains and the clamp over the
// run: the same operations on the same values as sample by sample, but the
// second loop has no calls in it, so the compiler can vectorise it.
inline void mix (float* left, float* right, int numSamples, const Gains& g, Increments inc, double& leftPhase, double& rightPhase)
{
    // A phase that went non-finite would stay so for good: it restarts at 0.
    if (! std::isfinite (leftPhase))
        leftPhase = 0.0;
    if (! std::isfinite (rightPhase))
        rightPhase = 0.0;

    constexpr int runLength = 32;

    // With the mix at 0 the tones add only a zero, whose sign is the sine's:
    // the phases move on exactly as below, but no sine is taken. The phases
    // are walked in locals (the samples could alias the members), and the
    // gains and the clamp then run over the whole run at once.
    if (g.mixFraction == 0.0f)
    {
        constexpr double halfTurn = 3.141592653589793; // above it the sine is negative
        auto phaseL = leftPhase, phaseR = rightPhase;
        float zeroL[runLength], zeroR[runLength];

        for (int start = 0; start < numSamples; start += runLength)
        {
            const int n = std::min (runLength, numSamples - start);

            for (int i = 0; i < n; ++i)
            {
                zeroL[i] = phaseL > halfTurn ? -0.0f : 0.0f;
                zeroR[i] = phaseR > halfTurn ? -0.0f : 0.0f;
                advance (phaseL, phaseR, inc);
            }

            float* l = left + start;
            float* r = right + start;

            for (int i = 0; i < n; ++i)
            {
                l[i] = hardLimit ((zeroL[i] + g.input * l[i]) * g.output);
                r[i] = hardLimit ((zeroR[i] + g.input * r[i]) * g.output);
            }
        }
        leftPhase = phaseL, rightPhase = phaseR;
        return;
    }

    float toneL[runLength], toneR[runLength];

    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            toneL[i] = (float) std::sin (leftPhase);
            toneR[i] = (float) std::sin (rightPhase);
            advance (leftPhase, rightPhase, inc);
        }

        float* l = left + start;
        float* r = right + start;

        for (int i = 0; i < n; ++i)
        {
            l[i] = hardLimit (((toneL[i] * g.tone * g.mixFraction) + g.input * l[i]) * g.output);
            r[i] = hardLimit (((toneR[i] * g.tone * g.mixFraction) + g.input * r[i]) * g.output);
        }
    }
}

// The mixer with its two phases. With the mix at 0 the tones are not heard,
// and their phases matter only to the sign of a zero sample (a -0 from the
// input). When the phases may wait, until one is met, or the frequencies
// change, or the mix comes up, they are not moved: the frames owed are
// counted, and then walked by the same steps, so every sample and phase is
// what mix() gives block by block. A render with the tones off for good
// walks them never. Paying what is owed takes as long as the frames were
// long, so only an offline render lets them wait: in real time one callback
// could not afford it.
class Mixer
{
public:
    void process (float* left, float* right, int numSamples, const Gains& g, Increments inc, bool phasesMayWait)
    {
        if (owed > 0 && (inc.left != owedIncrements.left || inc.right != owedIncrements.right))
            catchUp();

        if (phasesMayWait && g.mixFraction == 0.0f && ! meetsNegativeZero (left, numSamples, g.input) && ! meetsNegativeZero (right, numSamples, g.input))
        {
            // (0 + x) is x for every x but -0, which is not here.
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = hardLimit ((g.input * left[i]) * g.output);
                right[i] = hardLimit ((g.input * right[i]) * g.output);
            }
            owedIncrements = inc;
            owed += numSamples;
            return;
        }

        catchUp();
        mix (left, right, numSamples, g, inc, leftPhase, rightPhase);
    }

    void reset() { leftPhase = rightPhase = 0.0, owed = 0; }

    // The phases as mix() would have left them.
    void phases (double& left, double& right)
    {
        catchUp();
        left = leftPhase, right = rightPhase;
    }

private:
    static bool meetsNegativeZero (const float* x, int n, float inputGain)
    {
        unsigned met = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto y = inputGain * x[i];
            std::uint32_t bits;
            std::memcpy (&bits, &y, sizeof (bits));
            met |= bits == 0x80000000u ? 1u : 0u;
        }
        return met != 0;
    }

    void catchUp()
    {
        if (! std::isfinite (leftPhase))
            leftPhase = 0.0;
        if (! std::isfinite (rightPhase))
            rightPhase = 0.0;
        for (; owed > 0; --owed)
            advance (leftPhase, rightPhase, owedIncrements);
    }

    double leftPhase = 0.0, rightPhase = 0.0;
    long long owed = 0; // frames not yet walked, all at owedIncrements
    Increments owedIncrements;
};
} // namespace tone
