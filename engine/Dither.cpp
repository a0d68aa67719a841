#include "Dither.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace audio_files
{
namespace
{
using Ints4 = std::int32_t __attribute__ ((vector_size (16)));

// Rounded here, not by lrint, which follows the floating-point unit's mode
// (MinGW's truncated under Wine), nor by floor, a library call: a
// conversion truncates toward zero, one less below it.
long long floorOf (double x)
{
    const auto t = (long long) x;
    return t - (x < (double) t ? 1 : 0);
}
} // namespace

Quantiser::Quantiser (int bitsToMake, juce::uint32 seed)
    : bits (bitsToMake)
    , dither (0x6469746865720000ull ^ seed)
    , dither4 (0x6469746865720000ull ^ seed)
{
}

void Quantiser::toIntegers (const std::vector<float>& samples, std::vector<int>& integers)
{
    integers.resize (samples.size());
    const auto scale = bits == 16 ? 32768.0f : 8388608.0f;
    const auto largest = bits == 16 ? 32767LL : 8388607LL;
    const auto shift = 32 - bits;

    // Digital silence stays silence (a file that ends silent ends in zeros):
    // a block of nothing but zeros is not dithered. Within sound, every
    // sample is, so the noise floor does not move with the signal.
    const bool silent = std::all_of (samples.begin(), samples.end(), [] (float x)
                                     { return x == 0.0f; });
    const bool dithered = bits == 16 && ! silent;

    size_t i = 0;
    if (dithered)
    {
        // Four samples side by side, each with its own generator. At 16 bits
        // a float holds the sum exactly: the scaled sample is a whole number
        // of 1/256ths at most, and a half is one of them.
        // (The generators worked on as a copy: the integers written could
        // alias their words, which would be stored and loaded every step.)
        auto random = dither4;
        for (; i + 4 <= samples.size(); i += 4)
        {
            noise::Vec4 v;
            std::memcpy (&v, samples.data() + i, sizeof (v));
            const auto x = v * scale + 0.5f * (random.bipolar() + random.bipolar()) + 0.5f;
            auto t = __builtin_convertvector(x, Ints4);
            t += x < __builtin_convertvector(t, noise::Vec4); // true is -1: one less below zero
            t = t < -32768 ? Ints4 { -32768, -32768, -32768, -32768 } : t;
            t = t > 32767 ? Ints4 { 32767, 32767, 32767, 32767 } : t;
            t = (Ints4) ((std::uint32_t __attribute__ ((vector_size (16)))) t << 16);
            std::memcpy (integers.data() + i, &t, sizeof (t));
        }
        dither4 = random;
    }

    for (; i < samples.size(); ++i)
    {
        auto v = samples[i] * scale;
        if (dithered)
            v += 0.5f * (dither.bipolar() + dither.bipolar());
        const auto q = std::clamp (floorOf ((double) v + 0.5), -largest - 1, largest);
        integers[i] = (int) ((std::uint32_t) q << shift);
    }
}
} // namespace audio_files
