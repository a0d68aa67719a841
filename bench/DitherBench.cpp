// Dither and rounding per stereo frame, as 16-bit files get them, and the
// rounding alone of 24-bit ones, interleaved as the file library takes them;
// compare with processBlock/64 in the same run.
#include "Dither.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void quantise (benchmark::State& state)
{
    const auto bits = (int) state.range (0);
    const size_t frames = 4096;
    std::vector<float> left (frames), right (frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = 0.25f * (float) std::sin (0.01 * (double) i), right[i] = 0.25f * (float) std::sin (0.013 * (double) i);
    std::vector<int> integers;
    std::vector<std::int16_t> shorts;
    audio_files::Quantiser quantiser (bits, 1);

    for (auto _ : state)
    {
        if (bits == 16)
            quantiser.toShorts (left.data(), right.data(), (int) frames, shorts), benchmark::DoNotOptimize (shorts.data());
        else
            quantiser.toIntegers (left.data(), right.data(), (int) frames, integers), benchmark::DoNotOptimize (integers.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (long) frames);
}

BENCHMARK (quantise)->Arg (16)->Arg (24);
} // namespace
