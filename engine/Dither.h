#pragma once

#include "NoiseBed.h"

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

    // The library takes integers left-aligned in 32 bits.
    void toIntegers (const std::vector<float>& samples, std::vector<int>& integers);

private:
    int bits;
    noise::Random dither;   // for the last few samples of a block
    noise::Random4 dither4; // for four samples at a time
};
} // namespace audio_files
