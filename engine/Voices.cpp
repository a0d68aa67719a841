#include "Voices.h"

#include <algorithm>
#include <cmath>

namespace voices
{
namespace
{
constexpr int block = 64;
constexpr double twoPi = 6.283185307179586;

// The pulse: on for this much of each period, starting this far into it.
constexpr double pulseOn = 0.403, pulseStart = 0.0485;

double gainOf (double decibels)
{
    return std::isinf (decibels) && decibels < 0.0 ? 0.0 : std::pow (10.0, decibels / 20.0);
}

juce::int64 frameAt (double seconds, double rate)
{
    return (juce::int64) std::llround (seconds * rate);
}
} // namespace

struct Bank::Generator
{
    sequence::VoiceKind kind;
    std::array<Lane, sequence::voiceLaneCount> lanes;
    std::optional<noise::Bed> bed;

    bool inBlock = false;
    juce::int64 blockStart = 0;
    double gain = 0.0, gainStep = 0.0; // at the block's start, and a frame

    // Per ear (a tone in both ears uses the first): the phase in cycles at
    // the block's end, and the sine and cosine now, turned each frame.
    std::array<double, 2> phase {}, sine {}, cosine {}, turnSine {}, turnCosine {}, step {};
    double pulsePhase = 0.0, pulseStep = 0.0;
};

double Bank::Lane::valueAt (juce::int64 frame) const
{
    const auto after = std::upper_bound (knots.begin() + 1, knots.end(), frame, [] (juce::int64 f, const Knot& k)
                                         { return f < k.frame; });
    if (after == knots.end())
        return knots.back().value;
    const auto& from = *(after - 1);
    if (after->jump || after->frame <= from.frame)
        return from.value;
    const auto t = (double) (frame - from.frame) / (double) (after->frame - from.frame);
    return from.value + (after->value - from.value) * t;
}

Bank::Bank (const std::vector<sequence::Voice>& voices, double sampleRate, juce::int64 length, juce::uint32 seed)
    : rate (sampleRate)
{
    const auto ramp = sequence::Automation::rampFrames (sampleRate);
    generators.resize (voices.size());

    for (size_t v = 0; v < voices.size(); ++v)
    {
        const auto& voice = voices[v];
        auto& g = generators[v];
        g.kind = voice.kind;

        for (int l = 0; l < sequence::voiceLaneCount; ++l)
        {
            auto value = [l] (double x)
            { return l == sequence::voiceLevel ? gainOf (x) : x; };
            auto& knots = g.lanes[(size_t) l].knots;
            knots.push_back ({ 0, value (voice.start[(size_t) l]), false });

            for (auto point = voice.points.begin(); point != voice.points.end(); ++point)
            {
                if (! point->values[(size_t) l])
                    continue;
                const auto frame = frameAt (point->seconds, sampleRate);
                const auto target = value (*point->values[(size_t) l]);
                if (! point->jump)
                {
                    knots.push_back ({ frame, target, false });
                    continue;
                }

                // A jump ramps, ending before the next point that names this lane and by the end.
                auto rampEnd = frame == 0 ? 0 : std::min (frame + ramp, length - block);
                for (auto later = point + 1; later != voice.points.end(); ++later)
                    if (later->values[(size_t) l])
                    {
                        rampEnd = std::min (rampEnd, frameAt (later->seconds, sampleRate));
                        break;
                    }
                if (rampEnd <= frame)
                    knots.push_back ({ frame, target, true });
                else
                {
                    knots.push_back ({ frame, knots.back().value, true });
                    knots.push_back ({ rampEnd, target, false });
                }
            }
        }

        if (voice.kind == sequence::VoiceKind::noise)
            g.bed.emplace (noise::colourNamed (*voice.colour).value_or (noise::Colour::pink), sampleRate,
                           seed ^ (0x9e3779b9u * (juce::uint32) (v + 1)));
        for (auto& step : g.turnCosine)
            step = 1.0;
        g.cosine = g.turnCosine;
    }
}

Bank::~Bank() = default;

double Bank::pulseShape (double phase)
{
    // t runs 0 to 1 over the rise and back over the fall.
    const auto x = (phase - pulseStart) * (2.0 / pulseOn);
    const auto t = std::max (0.0, 1.0 - std::abs (x - 1.0));
    return t * t * (3.0 - 2.0 * t);
}

double Bank::valueAt (size_t voice, int lane, juce::int64 frame) const
{
    return generators[voice].lanes[(size_t) lane].valueAt (frame);
}

void Bank::startBlock (Generator& g, juce::int64 frame)
{
    using sequence::VoiceKind;
    const bool continuing = g.inBlock && frame == g.blockStart + block;
    g.inBlock = true;
    g.blockStart = frame - frame % block;
    const auto blockEnd = g.blockStart + block;

    const auto from = g.lanes[sequence::voiceLevel].valueAt (g.blockStart);
    g.gainStep = (g.lanes[sequence::voiceLevel].valueAt (blockEnd) - from) / block;
    g.gain = from + g.gainStep * (double) (frame - g.blockStart);

    if (g.kind == VoiceKind::noise || g.kind == VoiceKind::input)
        return;

    // The turning sine drifts from the exact phase by rounding alone; it is
    // set from the phase again every 64 blocks, and wherever a run starts.
    const bool resync = ! continuing || (g.blockStart / block) % 64 == 0;
    const auto carrier = g.lanes[sequence::voiceCarrier].valueAt (g.blockStart);
    const auto beat = g.lanes[sequence::voiceBeat].valueAt (g.blockStart);
    const int ears = g.kind == VoiceKind::binaural ? 2 : 1;
    for (int e = 0; e < ears; ++e)
    {
        // (Below 0 Hz a tone is the same tone, inverted.)
        const auto hz = g.kind == VoiceKind::binaural ? carrier + (e == 0 ? -0.5 : 0.5) * beat : carrier;
        const auto step = hz / rate; // cycles a frame
        if (resync)
        {
            const auto angle = twoPi * g.phase[(size_t) e];
            g.sine[(size_t) e] = std::sin (angle);
            g.cosine[(size_t) e] = std::cos (angle);
        }
        if (step != g.step[(size_t) e])
        {
            g.step[(size_t) e] = step;
            g.turnSine[(size_t) e] = std::sin (twoPi * step);
            g.turnCosine[(size_t) e] = std::cos (twoPi * step);
        }
        auto next = g.phase[(size_t) e] + step * (double) (blockEnd - frame);
        g.phase[(size_t) e] = next - std::floor (next);
    }
    if (g.kind == VoiceKind::isochronic)
        g.pulseStep = beat / rate;
}

void Bank::run (Generator& g, float* left, float* right, int n)
{
    using sequence::VoiceKind;
    auto gain = g.gain;
    const auto gainStep = g.gainStep;

    switch (g.kind)
    {
        case VoiceKind::input:
            for (int i = 0; i < n; ++i, gain += gainStep)
                left[i] = (float) (left[i] * gain), right[i] = (float) (right[i] * gain);
            break;

        case VoiceKind::noise:
            std::fill_n (scratchLeft.begin(), n, 0.0f);
            std::fill_n (scratchRight.begin(), n, 0.0f);
            g.bed->addTo (scratchLeft.data(), scratchRight.data(), n, 1.0f);
            for (int i = 0; i < n; ++i, gain += gainStep)
            {
                const auto x = (float) (scratchLeft[(size_t) i] * gain);
                left[i] += x, right[i] += x;
            }
            break;

        case VoiceKind::binaural:
        {
            auto s0 = g.sine[0], c0 = g.cosine[0], s1 = g.sine[1], c1 = g.cosine[1];
            const auto ts0 = g.turnSine[0], tc0 = g.turnCosine[0], ts1 = g.turnSine[1], tc1 = g.turnCosine[1];
            for (int i = 0; i < n; ++i, gain += gainStep)
            {
                left[i] += (float) (s0 * gain);
                right[i] += (float) (s1 * gain);
                const auto ns0 = s0 * tc0 + c0 * ts0, ns1 = s1 * tc1 + c1 * ts1;
                c0 = c0 * tc0 - s0 * ts0, c1 = c1 * tc1 - s1 * ts1;
                s0 = ns0, s1 = ns1;
            }
            g.sine = { s0, s1 }, g.cosine = { c0, c1 };
            break;
        }

        case VoiceKind::plain:
        case VoiceKind::isochronic:
        {
            auto s = g.sine[0], c = g.cosine[0];
            const auto ts = g.turnSine[0], tc = g.turnCosine[0];
            const bool pulsed = g.kind == VoiceKind::isochronic;
            auto pulse = g.pulsePhase;
            const auto pulseStep = g.pulseStep;
            for (int i = 0; i < n; ++i, gain += gainStep)
            {
                auto x = s * gain;
                if (pulsed)
                {
                    x *= pulseShape (pulse);
                    pulse += pulseStep;
                    if (pulse >= 1.0)
                        pulse -= 1.0;
                }
                left[i] += (float) x, right[i] += (float) x;
                const auto ns = s * tc + c * ts;
                c = c * tc - s * ts;
                s = ns;
            }
            g.sine[0] = s, g.cosine[0] = c, g.pulsePhase = pulse;
            break;
        }
    }
    g.gain = gain;
}

void Bank::process (juce::int64 frame, float* left, float* right, int n)
{
    // After a seek every voice starts a block where the new position is.
    if (expected != frame)
        for (auto& g : generators)
            g.inBlock = false;
    expected = frame + n;

    // The input is scaled first, before anything is added to it.
    for (const bool inputPass : { true, false })
        for (auto& g : generators)
        {
            if ((g.kind == sequence::VoiceKind::input) != inputPass)
                continue;
            for (int done = 0; done < n;)
            {
                const auto at = frame + done;
                if (! g.inBlock || at >= g.blockStart + block)
                    startBlock (g, at);
                const auto m = (int) std::min<juce::int64> (n - done, g.blockStart + block - at);
                run (g, left + done, right + done, m);
                done += m;
            }
        }
}
} // namespace voices
