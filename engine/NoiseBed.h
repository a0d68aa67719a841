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

// One step of xoshiro128+ over 32-bit words, or over lanes of them.
template <typename Word>
Word xoshiro128plus (std::array<Word, 4>& s)
{
    const auto result = s[0] + s[3];
    const auto t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 11) | (s[3] >> 21);
    return result;
}

// xoshiro128+, seeded through splitmix64: small, fast and the same everywhere.
class Random
{
public:
    explicit Random (std::uint64_t seed);

    std::uint32_t word (size_t k) const { return s[k]; }

    std::uint32_t next() { return xoshiro128plus (s); }

    float bipolar() { return (float) (next() >> 8) * (1.0f / 8388608.0f) - 1.0f; } // [-1, 1)

private:
    std::array<std::uint32_t, 4> s {};
};

// Four floats, or four words, the compiler keeps in one SIMD register.
using Vec4 = float __attribute__ ((vector_size (16)));
using Words4 = std::uint32_t __attribute__ ((vector_size (16)));

// Four xoshiro128+ generators side by side, one in each lane.
class Random4
{
public:
    explicit Random4 (std::uint64_t seed);

    Vec4 bipolar() // [-1, 1) in each lane
    {
        const auto result = xoshiro128plus (s);
        return __builtin_convertvector(result >> 8, Vec4) * (1.0f / 8388608.0f) - 1.0f;
    }

private:
    std::array<Words4, 4> s {};
};

class Bed
{
public:
    Bed (Colour colour, double sampleRate, std::uint32_t seed);

    // Adds n frames of noise whose RMS is `rms` (linear) to each channel.
    void addTo (float* left, float* right, int n, float rms);

private:
    // The ears run side by side: every vector holds {left, left, right, right}
    // and each filter holds both ears' states.

    // Kellet's filter: white noise in, -3 dB per octave out, within 0.05 dB
    // above a ten-thousandth of the sample rate. Its six one-pole sections are
    // {0, 1}, {2, 3} and {4, 5} of each ear.
    struct Pink
    {
        Vec4 first {}, second {}, third {}, delayed {};

        Vec4 operator() (Vec4 white)
        {
            first = Vec4 { 0.99886f, 0.99332f, 0.99886f, 0.99332f } * first + white * Vec4 { 0.0555179f, 0.0750759f, 0.0555179f, 0.0750759f };
            second = Vec4 { 0.96900f, 0.86650f, 0.96900f, 0.86650f } * second + white * Vec4 { 0.1538520f, 0.3104856f, 0.1538520f, 0.3104856f };
            third = Vec4 { 0.55000f, -0.7616f, 0.55000f, -0.7616f } * third + white * Vec4 { 0.5329522f, -0.0168980f, 0.5329522f, -0.0168980f };
            const auto pairs = (first + second) + third;
            const auto out = (pairs + __builtin_shufflevector (pairs, pairs, 1, 0, 3, 2)) + delayed + white * 0.5362f;
            delayed = white * 0.115926f;
            return out;
        }
    };

    // A one-pole DC blocker.
    struct HighPass
    {
        float pole = 0;
        Vec4 x1 {}, y1 {};

        Vec4 operator() (Vec4 x)
        {
            y1 = x - x1 + pole * y1;
            x1 = x;
            return y1;
        }
    };

    struct Filters
    {
        Pink first, second;
        HighPass dcBlock;
    };

    template <Colour>
    static Vec4 filtered (Filters&, Vec4 white);
    template <Colour>
    void addTo (float* left, float* right, int n, float gain);

    Colour colour;
    Random4 random;
    Filters filters;
    Vec4 pending {};      // two frames' white noise: {left, right, left, right}
    bool half = false;    // the first of them is used
    float unitRms = 1.0f; // the RMS of this colour before the gain
};
} // namespace noise
