#include "Dither.h"

#include "WideVectors.h"

#include <algorithm>
#include <cstring>

namespace audio_files
{
namespace
{
using Vec8 = float __attribute__ ((vector_size (32)));
using Ints8 = std::int32_t __attribute__ ((vector_size (32)));
using Words8 = std::uint32_t __attribute__ ((vector_size (32)));
using Shorts8 = std::int16_t __attribute__ ((vector_size (16)));

// One generator word makes a sample's triangular dither: the sum of its two
// 16-bit halves, within one step either side of zero. Returned with the
// half step added that makes flooring round.
float ditherAndHalf (std::uint32_t w)
{
    return (float) (std::int32_t) ((w >> 16) + (w & 0xffffu) + 1u) * (1.0f / 65536.0f) - 0.5f;
}

// The scaled sample x to an integer within the depth's range, in the same
// steps for one sample as for eight: a clamp first (a NaN goes to the
// bottom), so that the conversion cannot overflow; then the conversion, which
// truncates toward zero. A dithered sample, which has its half step added
// already, is floored: one less below. An undithered one is rounded, half
// up, from its fraction, which a float holds exactly (adding the half in a
// float could round a sample just under it up).
std::int32_t quantised (float x, float top, bool dithered)
{
    x = x > -top ? x : -top;
    x = x < top ? x : top;
    auto t = (std::int32_t) x;
    if (dithered)
    {
        t -= x < (float) t ? 1 : 0;
    }
    else
    {
        const auto fraction = x - (float) t;
        t += (fraction >= 0.5f ? 1 : 0) - (fraction < -0.5f ? 1 : 0);
    }
    return std::min (t, (std::int32_t) top - 1);
}

// 16-bit samples are written as they are, 24-bit ones left-aligned in 32 bits.
template <typename Sample>
WIDE_VECTORS int quantise8 (const float* left, const float* right, int frames, Sample* out, float scale, int shift,
                            Quantiser::Generators* generators)
{
    // Worked on as a copy: the integers written could alias the generators'
    // words, which would then be stored and loaded every step.
    auto state = generators != nullptr ? *generators : Quantiser::Generators {};
    int i = 0;
    const auto largest = (std::int32_t) scale - 1;
    for (; i + 4 <= frames; i += 4)
    {
        // Four frames as {l0, r0, l1, r1, l2, r2, l3, r3}, in the steps of
        // ditherAndHalf() and quantised().
        noise::Vec4 l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        Vec8 x = __builtin_shufflevector (l, r, 0, 4, 1, 5, 2, 6, 3, 7) * scale;
        if (generators != nullptr)
        {
            const auto low = noise::xoshiro128plus (state[0]), high = noise::xoshiro128plus (state[1]);
            const auto w = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
            x += __builtin_convertvector((Ints8) ((w >> 16) + (w & 0xffffu) + 1u), Vec8) * (1.0f / 65536.0f) - 0.5f;
        }
        x = x > -scale ? x : -scale;
        x = x < scale ? x : scale;
        auto t = __builtin_convertvector(x, Ints8);
        if (generators != nullptr)
        {
            t += x < __builtin_convertvector(t, Vec8); // true is -1
        }
        else
        {
            const auto fraction = x - __builtin_convertvector(t, Vec8);
            t -= fraction >= 0.5f;
            t += fraction < -0.5f;
        }
        t = t > largest ? largest : t;
        if constexpr (sizeof (Sample) == 2)
        {
            const auto shorts = __builtin_convertvector(t, Shorts8);
            std::memcpy (out + 2 * i, &shorts, sizeof (shorts));
        }
        else
        {
            t = (Ints8) ((Words8) t << shift);
            std::memcpy (out + 2 * i, &t, sizeof (t));
        }
    }
    if (generators != nullptr)
        *generators = state;
    return i;
}
} // namespace

Quantiser::Quantiser (int bitsToMake, juce::uint32 seed)
    : bits (bitsToMake)
    , dither (0x6469746865720000ull ^ seed)
{
    // The same splitmix64 words as Random's, word k of lane j from 8 * seed + j.
    const auto base = 0x6469746865720000ull ^ seed;
    for (std::uint32_t lane = 0; lane < 8; ++lane)
    {
        const noise::Random one (8 * base + lane);
        for (size_t k = 0; k < 4; ++k)
            dither8[lane / 4][k][lane % 4] = one.word (k);
    }
}

template <typename Sample>
void Quantiser::quantise (const float* left, const float* right, int frames, std::vector<Sample>& samples)
{
    samples.resize ((size_t) (2 * frames));
    const auto scale = bits == 16 ? 32768.0f : 8388608.0f;
    const auto shift = 8 * (int) sizeof (Sample) - bits;

    // Digital silence stays silence (a file that ends silent ends in zeros):
    // a block of nothing but zeros is not dithered. Within sound, every
    // sample is, so the noise floor does not move with the signal.
    const auto zero = [] (float x)
    { return x == 0.0f; };
    const bool silent = std::all_of (left, left + frames, zero) && std::all_of (right, right + frames, zero);
    const bool dithered = bits == 16 && ! silent;

    auto* out = samples.data();
    auto i = quantise8 (left, right, frames, out, scale, shift, dithered ? &dither8 : nullptr);
    const auto last = [&] (float sample)
    {
        const auto t = quantised (sample * scale + (dithered ? ditherAndHalf (dither.next()) : 0.0f), scale, dithered);
        return (Sample) (shift > 0 ? (std::int32_t) ((std::uint32_t) t << shift) : t);
    };
    for (; i < frames; ++i)
    {
        out[2 * i] = last (left[i]);
        out[2 * i + 1] = last (right[i]);
    }
}

void Quantiser::toShorts (const float* left, const float* right, int frames, std::vector<std::int16_t>& shorts)
{
    jassert (bits == 16);
    quantise (left, right, frames, shorts);
}

void Quantiser::toIntegers (const float* left, const float* right, int frames, std::vector<int>& integers)
{
    quantise (left, right, frames, integers);
}
} // namespace audio_files
