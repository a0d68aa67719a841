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

    // Interleaves the two channels too. The library takes integers
    // left-aligned in 32 bits.
    void toIntegers (const float* left, const float* right, int frames, std::vector<int>& integers);

    // Eight xoshiro128+ side by side, in two vectors of four lanes.
    using Generators = std::array<std::array<noise::Words4, 4>, 2>;

private:
    int bits;
    noise::Random dither; // for the last few frames of a block
    Generators dither8;   // for four frames at a time
};
} // namespace audio_files
