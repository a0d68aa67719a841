#pragma once

#include "NoiseBed.h"

#include <array>
#include <cstdint>
#include <vector>

// Float samples to 16- or 24-bit integers. The file library would truncate
// (a DC offset of half a step) and leave the rounding error correlated with
// the signal (spurs); a 16-bit sample gets triangular dither of one step
// either side first, and both depths round. The same seed gives the same
// samples, on every machine.
namespace audio_files
{
class Quantiser
{
public:
    Quantiser (int bits, juce::uint32 seed);

    // Interleaves the two channels too: 16-bit samples as they are, or any
    // depth left-aligned in 32 bits, as the library also takes them.
    void toShorts (const float* left, const float* right, int frames, std::vector<std::int16_t>& shorts);
    void toIntegers (const float* left, const float* right, int frames, std::vector<int>& integers);

    int depth() const { return bits; }

    // Eight xoshiro128+ side by side, in two vectors of four lanes.
    using Generators = std::array<std::array<noise::Words4, 4>, 2>;

private:
    template <typename Sample>
    void quantise (const float* left, const float* right, int frames, std::vector<Sample>& samples);

    int bits;
    noise::Random dither; // for the last few frames of a block
    Generators dither8;   // for four frames at a time
};
} // namespace audio_files
