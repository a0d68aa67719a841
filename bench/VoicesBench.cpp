// The voices' cost per stereo frame, by how many there are, in the 64-frame
// blocks the renderer and the player make them in; compare with
// processBlock/64 in the same run. Every voice glides, so every block
// takes its values afresh.
#include "Voices.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<sequence::Voice> gliding (int count, sequence::VoiceKind kind)
{
    std::vector<sequence::Voice> voices ((size_t) count);
    for (int v = 0; v < count; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.kind = kind;
        voice.start = { 100.0 + 37.0 * v, 4.0 + v, -30.0 };
        sequence::VoicePoint point;
        point.seconds = 3600.0;
        point.values = { 300.0 + 37.0 * v, 10.0, -20.0 };
        voice.points.push_back (point);
    }
    return voices;
}

void voiceBank (benchmark::State& state, sequence::VoiceKind kind)
{
    const auto frames = 64;
    voices::Bank bank (gliding ((int) state.range (0), kind), 48000.0, 48000LL * 3600, 1);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    juce::int64 frame = 0;

    for (auto _ : state)
    {
        bank.process (frame, left.data(), right.data(), frames);
        frame += frames;
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * frames);
}

BENCHMARK_CAPTURE (voiceBank, binaural, sequence::VoiceKind::binaural)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (16);
BENCHMARK_CAPTURE (voiceBank, isochronic, sequence::VoiceKind::isochronic)->Arg (1)->Arg (16);
} // namespace
