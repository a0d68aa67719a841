#include "NoiseBed.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

Random4::Random4 (std::uint64_t seed)
{
    // The same splitmix64 words as Random's, word k of lane j from 4 * seed + j.
    for (std::uint32_t lane = 0; lane < 4; ++lane)
    {
        const Random one (4 * seed + lane);
        for (size_t k = 0; k < s.size(); ++k)
            s[k][lane] = one.word (k);
    }
}

Bed::Bed (Colour colourToUse, double sampleRate, std::uint32_t seed)
    : colour (colourToUse)
    , random (seed)
{
    const auto pole = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 5.0 / sampleRate);
    filters.dcBlock.pole = pole;

    // The filters' power gain from their impulse response (uniform white
    // noise in [-1, 1) has a variance of 1/3), so the level is exact for
    // every colour. Its tail would be denormal, and slow.
    const juce::ScopedNoDenormals noDenormals;
    double energy = 1.0;
    if (colour != Colour::white)
    {
        Filters impulse;
        impulse.dcBlock.pole = pole;
        energy = 0.0;
        for (int i = 0; i < (1 << 20); ++i)
        {
            const auto white = Vec4 {} + (i == 0 ? 1.0f : 0.0f);
            const auto h = colour == Colour::pink ? filtered<Colour::pink> (impulse, white)[0] : filtered<Colour::brown> (impulse, white)[0];
            energy += (double) h * (double) h;
        }
    }
    unitRms = (float) std::sqrt (energy / 3.0);
}

template <Colour colour>
Vec4 Bed::filtered (Filters& f, Vec4 white)
{
    if constexpr (colour == Colour::white)
        return white;
    else if constexpr (colour == Colour::pink)
        return f.dcBlock (f.first (white));
    else
        return f.dcBlock (f.second (f.first (white)));
}

template <Colour colour>
void Bed::addTo (float* l, float* r, int n, float gain)
{
    // Worked on as local copies: the output could alias the members, and the
    // compiler would then reload every state for each frame.
    auto rng = random;
    auto f = filters;
    auto w = pending;
    auto used = half;
    const auto add = [&] (int i, Vec4 pair)
    {
        const auto out = filtered<colour> (f, pair) * gain;
        l[i] += out[0];
        r[i] += out[2];
    };

    // One generator step gives two frames, {left, right, left, right}; the
    // second waits for the next call when n is odd, so a frame's noise does
    // not depend on how the frames are cut into calls.
    int i = 0;
    if (used && n > 0)
    {
        add (i++, __builtin_shufflevector (w, w, 2, 2, 3, 3));
        used = false;
    }
    for (; i + 1 < n; i += 2)
    {
        w = rng.bipolar();
        add (i, __builtin_shufflevector (w, w, 0, 0, 1, 1));
        add (i + 1, __builtin_shufflevector (w, w, 2, 2, 3, 3));
    }
    if (i < n)
    {
        w = rng.bipolar();
        add (i, __builtin_shufflevector (w, w, 0, 0, 1, 1));
        used = true;
    }
    random = rng;
    filters = f;
    pending = w;
    half = used;
}

void Bed::addTo (float* l, float* r, int n, float rms)
{
    const auto gain = rms / unitRms;
    switch (colour)
    {
        case Colour::white:
            return addTo<Colour::white> (l, r, n, gain);
        case Colour::pink:
            return addTo<Colour::pink> (l, r, n, gain);
        case Colour::brown:
            return addTo<Colour::brown> (l, r, n, gain);
    }
}
} // namespace noise
