#include "NoiseBed.h"

#include <cmath>

namespace noise
{
std::optional<Colour> colourNamed (juce::StringRef name)
{
    if (name == juce::StringRef ("white"))
        return Colour::white;
    if (name == juce::StringRef ("pink"))
        return Colour::pink;
    if (name == juce::StringRef ("brown"))
        return Colour::brown;
    return std::nullopt;
}

Random::Random (std::uint64_t seed)
{
    for (auto& word : s)
    {
        seed += 0x9e3779b97f4a7c15ull;
        auto z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        word = (std::uint32_t) ((z ^ (z >> 31)) >> 16);
    }
}

std::uint32_t Random::next()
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

Bed::Bed (Colour colourToUse, double sampleRate, std::uint32_t seed)
    : colour (colourToUse), left { Random (2 * (std::uint64_t) seed), {}, {}, {} }, right { Random (2 * (std::uint64_t) seed + 1), {}, {}, {} }
{
    const auto pole = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 5.0 / sampleRate);
    left.dcBlock.pole = right.dcBlock.pole = pole;

    // The filters' power gain from their impulse response (uniform white
    // noise in [-1, 1) has a variance of 1/3), so the level is exact for
    // every colour.
    double energy = 1.0;
    if (colour != Colour::white)
    {
        Channel impulse { Random (0), {}, {}, { pole, 0, 0 } };
        energy = 0.0;
        for (int i = 0; i < (1 << 20); ++i)
        {
            const auto h = filtered (impulse, i == 0 ? 1.0f : 0.0f);
            energy += (double) h * (double) h;
        }
    }
    unitRms = (float) std::sqrt (energy / 3.0);
}

float Bed::filtered (Channel& channel, float white) const
{
    if (colour == Colour::white)
        return white;
    const auto pink = channel.first (white);
    return channel.dcBlock (colour == Colour::pink ? pink : channel.second (pink));
}

float Bed::next (Channel& channel)
{
    return filtered (channel, channel.random.bipolar());
}

void Bed::addTo (float* l, float* r, int n, float rms)
{
    const auto gain = rms / unitRms;
    for (int i = 0; i < n; ++i)
    {
        l[i] += gain * next (left);
        r[i] += gain * next (right);
    }
}
} // namespace noise
