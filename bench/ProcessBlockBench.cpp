// processBlock's cost per stereo frame at 48 kHz, against the two
// double-precision sines per frame it cannot avoid. The ratio is the price of
// everything else: gains, clamp, phase bookkeeping, parameter reads.
#include "TeskelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>

namespace
{
void processBlock (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    TeskelAudioProcessor processor;
    processor.prepareToPlay (48000.0, frames);
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * frames);
}

void twoSines (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    double leftPhase = 0.0, rightPhase = 0.0;
    const double leftIncrement = 216.0 * 6.283185307179586 / 48000.0;
    const double rightIncrement = 224.0 * 6.283185307179586 / 48000.0;

    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            left[(size_t) i] = (float) std::sin (leftPhase);
            right[(size_t) i] = (float) std::sin (rightPhase);
            leftPhase += leftIncrement;
            rightPhase += rightIncrement;
        }
        leftPhase = std::fmod (leftPhase, 6.283185307179586);
        rightPhase = std::fmod (rightPhase, 6.283185307179586);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * frames);
}

BENCHMARK (processBlock)->Arg (64)->Arg (512);
BENCHMARK (twoSines)->Arg (64)->Arg (512);

// Keeps each run's time per frame so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nanosecondsPerFrame;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                const auto frames = std::stod (run.run_name.args);
                nanosecondsPerFrame[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime() / frames;
            }
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Timings on a shared machine drift; compare medians of interleaved runs.
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    args.insert (args.begin() + 1, { repetitions.data(), interleave.data(), aggregates.data() });
    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    for (const char* frames : { "64", "512" })
    {
        const auto block = reporter.nanosecondsPerFrame[std::string ("processBlock/") + frames];
        const auto sines = reporter.nanosecondsPerFrame[std::string ("twoSines/") + frames];
        if (block > 0.0 && sines > 0.0)
            std::cout << frames << "-frame blocks: processBlock " << block << " ns/frame, two sines " << sines
                      << " ns/frame, ratio " << block / sines << " (target <= 1.10)\n";
    }

    // A noise bed is laid under the input before processBlock runs.
    const auto block = reporter.nanosecondsPerFrame["processBlock/64"];
    for (const char* colour : { "white", "pink", "brown" })
    {
        const auto bed = reporter.nanosecondsPerFrame[std::string ("noiseBed/") + colour + "/64"];
        if (block > 0.0 && bed > 0.0)
            std::cout << colour << " noise bed: " << bed << " ns/frame, " << bed / block << " of processBlock's time"
                      << (std::string (colour) == "pink" ? " (target <= 0.25)\n" : "\n");
    }

    benchmark::Shutdown();
    return 0;
}
