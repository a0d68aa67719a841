#include "Dither.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace audio_files
{
Quantiser::Quantiser (int bitsToMake, juce::uint32 seed)
    : bits (bitsToMake)
    , dither (0x6469746865720000ull ^ seed)
{
}

void Quantiser::toIntegers (const std::vector<float>& samples, std::vector<int>& integers)
{
    integers.resize (samples.size());
    const auto scale = bits == 16 ? 32768.0f : 8388608.0f;
    const auto largest = bits == 16 ? 32767L : 8388607L;
    const auto shift = 32 - bits;

    // Digital silence stays silence (a file that ends silent ends in zeros):
    // a block of nothing but zeros is not dithered. Within sound, every
    // sample is, so the noise floor does not move with the signal.
    const bool silent = std::all_of (samples.begin(), samples.end(), [] (float x)
                                     { return x == 0.0f; });

    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto v = samples[i] * scale;
        if (bits == 16 && ! silent)
            v += 0.5f * (dither.bipolar() + dither.bipolar());
        // Rounded here, not by lrint, which follows the floating-point unit's
        // mode (MinGW's truncated under Wine).
        const auto q = juce::jlimit (-largest - 1, largest, (long) std::floor ((double) v + 0.5));
        integers[i] = (int) ((std::uint32_t) q << shift);
    }
}
} // namespace audio_files
