// A noise bed's cost per stereo frame, in the 64-frame blocks the renderer
// and the player lay it in; compare with processBlock/64 in the same run.
#include "NoiseBed.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void noiseBed (benchmark::State& state, noise::Colour colour)
{
    const int frames = (int) state.range (0);
    noise::Bed bed (colour, 48000.0, 1);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);

    for (auto _ : state)
    {
        bed.addTo (left.data(), right.data(), frames, 0.1f);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * frames);
}

BENCHMARK_CAPTURE (noiseBed, white, noise::Colour::white)->Arg (64);
BENCHMARK_CAPTURE (noiseBed, pink, noise::Colour::pink)->Arg (64);
BENCHMARK_CAPTURE (noiseBed, brown, noise::Colour::brown)->Arg (64);
} // namespace
