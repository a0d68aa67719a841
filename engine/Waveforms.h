#pragma once

#include "Sequence.h"

#include <algorithm>
#include <array>
#include <vector>

// Band-limited single cycles of the square, triangle and sawtooth, each as
// tables holding the waveform's harmonics up to a number of them, so a tone
// can use the fullest table whose harmonics all stay below half the rate.
// Built once in a program, on first use, off the audio thread.
namespace waveforms
{
class Table
{
public:
    static constexpr int size = 8192;

    // The sample at `phase` in cycles (0 to 1) of the fullest table whose
    // harmonics stay below half of `rate` at `hz`.
    const float* cycleFor (double hz, double rate) const;

    static float at (const float* cycle, double phase)
    {
        const auto x = phase * size;
        const auto i = std::min ((int) x, size - 1); // (a phase rounded up to 1 reads the end)
        const auto f = (float) (x - i);
        return cycle[i] + f * (cycle[i + 1] - cycle[i]);
    }

    static const Table& of (sequence::Waveform waveform); // not for the sine

private:
    explicit Table (sequence::Waveform waveform);
    std::vector<int> harmonics;              // of each table, rising
    std::vector<std::vector<float>> cycles;  // size + 1 samples each, the last the first again
};

// Amplitude over one beat from samples of any units: periodic sinc
// interpolation of them, scaled from 0 (the lowest) to 1 (the highest).
std::vector<float> beatEnvelope (const std::vector<double>& samples, int points);
} // namespace waveforms
