#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

// Noise laid under the tones, generated rather than sampled, and the same for
// the same seed: white (uniform), pink (-3 dB per octave, Paul Kellet's
// refined filter over white) and brown (-6 dB per octave, the same filter
// twice, so it has no random walk). Pink and brown pass a 5 Hz high-pass, so
// they carry no DC. Each ear has its own noise.
namespace noise
{
enum class Colour
{
    white,
    pink,
    brown
};

std::optional<Colour> colourNamed (juce::StringRef name);

// xoshiro128+, seeded through splitmix64: small, fast and the same everywhere.
class Random
{
public:
    explicit Random (std::uint64_t seed);

    std::uint32_t next();
    float bipolar() { return (float) (next() >> 8) * (1.0f / 8388608.0f) - 1.0f; } // [-1, 1)

private:
    std::array<std::uint32_t, 4> s {};
};

class Bed
{
public:
    Bed (Colour colour, double sampleRate, std::uint32_t seed);

    // Adds n frames of noise whose RMS is `rms` (linear) to each channel.
    void addTo (float* left, float* right, int n, float rms);

private:
    // Kellet's filter: white noise in, -3 dB per octave out, within 0.05 dB
    // above a ten-thousandth of the sample rate.
    struct Pink
    {
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        float operator() (float white)
        {
            b0 = 0.99886f * b0 + white * 0.0555179f;
            b1 = 0.99332f * b1 + white * 0.0750759f;
            b2 = 0.96900f * b2 + white * 0.1538520f;
            b3 = 0.86650f * b3 + white * 0.3104856f;
            b4 = 0.55000f * b4 + white * 0.5329522f;
            b5 = -0.7616f * b5 - white * 0.0168980f;
            const auto out = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
            b6 = white * 0.115926f;
            return out;
        }
    };

    // A one-pole DC blocker.
    struct HighPass
    {
        float pole = 0, x1 = 0, y1 = 0;

        float operator() (float x)
        {
            y1 = x - x1 + pole * y1;
            x1 = x;
            return y1;
        }
    };

    struct Channel
    {
        Random random;
        Pink first, second;
        HighPass dcBlock;
    };

    float next (Channel& channel);
    float filtered (Channel& channel, float white) const;

    Colour colour;
    Channel left, right;
    float unitRms = 1.0f; // the RMS of next() for this colour
};
} // namespace noise
