#include "Waveforms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace waveforms
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr int mostHarmonics = 1024; // the 1024th of a square is 60 dB under its first
} // namespace

Table::Table (sequence::Waveform waveform)
{
    using sequence::Waveform;
    std::vector<double> sine (size);
    for (int i = 0; i < size; ++i)
        sine[(size_t) i] = std::sin (2.0 * pi * i / size);

    // Tables at about half-octave steps of harmonics.
    std::vector<int> levels;
    for (double h = 1.0; h < mostHarmonics; h *= std::sqrt (2.0))
        if (levels.empty() || (int) h > levels.back())
            levels.push_back ((int) h);
    levels.push_back (mostHarmonics);

    // Sums of the Fourier series, added to harmonic by harmonic. With a peak
    // of 1 before band-limiting: the square's harmonics are 4/(pi k) for odd
    // k, the triangle's -8/(pi k)^2 cosines for odd k, the sawtooth's
    // -2/(pi k) for every k.
    std::vector<double> sum (size, 0.0);
    int k = 1;
    for (auto level : levels)
    {
        for (; k <= level; ++k)
        {
            const bool odd = k % 2 == 1;
            const double coefficient = waveform == Waveform::square     ? (odd ? 4.0 / (pi * k) : 0.0)
                                       : waveform == Waveform::triangle ? (odd ? -8.0 / (pi * pi * k * k) : 0.0)
                                                                        : -2.0 / (pi * k);
            if (coefficient == 0.0)
                continue;
            const auto shift = waveform == Waveform::triangle ? size / 4 : 0; // cosines
            for (int i = 0; i < size; ++i)
                sum[(size_t) i] += coefficient * sine[(size_t) (((long long) k * i + shift) % size)];
        }
        std::vector<float> cycle (size + 1);
        for (int i = 0; i < size; ++i)
            cycle[(size_t) i] = (float) sum[(size_t) i];
        cycle[size] = cycle[0];
        harmonics.push_back (level);
        cycles.push_back (std::move (cycle));
    }
}

const float* Table::cycleFor (double hz, double rate) const
{
    // Every harmonic strictly below half the rate.
    const auto room = 0.5 * rate / std::max (std::abs (hz), 1.0e-9);
    size_t chosen = 0;
    for (size_t i = 0; i < harmonics.size() && harmonics[i] < room; ++i)
        chosen = i;
    return cycles[chosen].data();
}

const Table& Table::of (sequence::Waveform waveform)
{
    static std::mutex building;
    static std::array<std::unique_ptr<Table>, 4> tables;
    const std::lock_guard<std::mutex> lock (building);
    auto& table = tables[(size_t) waveform];
    if (table == nullptr)
        table.reset (new Table (waveform));
    return *table;
}

std::vector<float> beatEnvelope (const std::vector<double>& samples, int points)
{
    // The samples' spectrum, then its harmonics up to the number of samples
    // (the outermost halved), evaluated round the cycle. Sines and cosines
    // of multiples come from turning one, so a long list costs no more than
    // its multiplications.
    // The samples scaled from 0 to 1 first, whatever their units.
    const auto [lowest, highest] = std::minmax_element (samples.begin(), samples.end());
    const auto range = *highest - *lowest;
    if (! (range > 0.0) || ! std::isfinite (range))
        return std::vector<float> ((size_t) points + 1, 1.0f);
    std::vector<double> scaled;
    for (auto x : samples)
        scaled.push_back ((x - *lowest) / range);

    const auto n = (int) scaled.size();
    std::vector<double> re ((size_t) n), im ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        const auto turnCos = std::cos (2.0 * pi * k / n), turnSin = -std::sin (2.0 * pi * k / n);
        double c = 1.0, s = 0.0;
        for (int j = 0; j < n; ++j)
        {
            re[(size_t) k] += scaled[(size_t) j] * c;
            im[(size_t) k] += scaled[(size_t) j] * s;
            const auto nc = c * turnCos - s * turnSin;
            s = s * turnCos + c * turnSin;
            c = nc;
        }
    }

    std::vector<double> curve ((size_t) points);
    for (int i = 0; i < points; ++i)
    {
        const auto angle = 2.0 * pi * i / points;
        const auto turnCos = std::cos (angle), turnSin = std::sin (angle);
        double c = turnCos, s = turnSin; // of k times the angle, from k = 1
        double value = re[0];
        for (int k = 1; k <= n; ++k)
        {
            const auto weight = k == n ? 0.5 : 1.0;
            value += 2.0 * weight * (re[(size_t) (k % n)] * c - im[(size_t) (k % n)] * s);
            const auto nc = c * turnCos - s * turnSin;
            s = s * turnCos + c * turnSin;
            c = nc;
        }
        curve[(size_t) i] = value;
    }
    const auto [low, high] = std::minmax_element (curve.begin(), curve.end());
    const auto span = *high - *low;
    std::vector<float> envelope ((size_t) points + 1);
    for (int i = 0; i < points; ++i)
        envelope[(size_t) i] = span > 0.0 ? (float) ((curve[(size_t) i] - *low) / span) : 1.0f;
    envelope[(size_t) points] = envelope[0];
    return envelope;
}
} // namespace waveforms
