#include "Voices.h"

#include "Waveforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voices
{
namespace
{
constexpr int block = 64;
constexpr double twoPi = 6.283185307179586;

// A bell's level falls in 50 ms steps, each by a twelfth and by 1/4096 of
// full scale, down to silence; it glides between the steps' middles.
constexpr double bellStepSeconds = 0.05;
constexpr int bellSteps = 128; // more than a bell at full scale takes

// A spin's delays are read between samples through a windowed sinc.
constexpr int spinTaps = 16, spinPhases = 128;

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
    const waveforms::Table* table = nullptr; // for a waveform other than the sine
    sequence::PulseShape pulse;
    std::vector<float> beatEnvelope; // over one beat, and its first point again
    std::vector<juce::int64> strikes; // a bell's, in frames

    // A bell: the strike it rings from, its start, its frequency and its
    // level at each step's middle.
    juce::int64 struck = -1;
    double bellHz = 0.0;
    std::array<float, bellSteps + 1> bellLevels {};

    // A spin: its noise, delayed through a ring (written twice over, so a
    // kernel reads it without wrapping), and where the swing is: its phase
    // at the block's end, and its sine and cosine now, turned each frame.
    std::vector<float> ring;
    juce::int64 written = 0;
    double middleDelay = 0.0, swing = 0.0, spinPhase = 0.0;
    double spinSine = 0.0, spinCosine = 1.0, spinTurnSine = 0.0, spinTurnCosine = 1.0;

    bool inBlock = false;
    juce::int64 blockStart = 0;
    double gain = 0.0, gainStep = 0.0; // at the block's start, and a frame

    // Per ear (a tone in both ears uses the first): the phase in cycles at
    // the block's end, and the sine and cosine now, turned each frame.
    std::array<double, 2> phase {}, sine {}, cosine {}, turnSine {}, turnCosine {}, step {};
    double pulsePhase = 0.0, pulseStep = 0.0;
    // With a waveform: the phase now in cycles, and the cycle of each ear.
    std::array<double, 2> cyclePhase {};
    std::array<const float*, 2> cycle {};
};

namespace
{
// The windowed-sinc kernels of the spin's fractional delays, at each of
// spinPhases fractions (and one past the last).
const std::vector<float>& spinKernels()
{
    static const std::vector<float> kernels = []
    {
        std::vector<float> k ((size_t) (spinPhases + 1) * spinTaps);
        for (int p = 0; p <= spinPhases; ++p)
        {
            const auto fraction = (double) p / spinPhases;
            double sum = 0.0;
            for (int t = 0; t < spinTaps; ++t)
            {
                const auto x = (double) (t - spinTaps / 2 + 1) - fraction;
                const auto sinc = x == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
                const auto window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * x / (spinTaps / 2));
                k[(size_t) (p * spinTaps + spinTaps - 1 - t)] = (float) (sinc * window); // oldest sample's tap first
                sum += sinc * window;
            }
            for (int t = 0; t < spinTaps; ++t)
                k[(size_t) (p * spinTaps + t)] = (float) (k[(size_t) (p * spinTaps + t)] / sum);
        }
        return k;
    }();
    return kernels;
}

double envelopeAt (const std::vector<float>& envelope, double phase)
{
    const auto x = phase * (double) (envelope.size() - 1);
    const auto k = (size_t) x;
    return envelope[k] + (x - (double) k) * (envelope[k + 1] - envelope[k]);
}

double edgeCurve (int edge, double x)
{
    switch (edge)
    {
        case 0: return 1.0;
        case 1: return x;
        case 3: return x * x * x * (x * (6.0 * x - 15.0) + 10.0);
        default: return x * x * (3.0 - 2.0 * x);
    }
}
} // namespace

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
                // A bell is struck with the values a point sets, held to the next.
                if (voice.kind == sequence::VoiceKind::bell)
                {
                    knots.push_back ({ frame, target, true });
                    continue;
                }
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

        using sequence::VoiceKind;
        if (voice.kind == VoiceKind::noise || voice.kind == VoiceKind::spin)
            g.bed.emplace (noise::colourNamed (*voice.colour).value_or (noise::Colour::pink), sampleRate,
                           seed ^ (0x9e3779b9u * (juce::uint32) (v + 1)));
        if (voice.waveform != sequence::Waveform::sine)
            g.table = &waveforms::Table::of (voice.waveform);
        g.pulse = voice.pulse;
        if (! voice.beatShape.empty())
        {
            // Voices of the same shape share its making.
            auto same = std::find_if (voices.begin(), voices.begin() + (long) v, [&] (const sequence::Voice& w)
                                      { return w.beatShape == voice.beatShape; });
            g.beatEnvelope = same != voices.begin() + (long) v ? generators[(size_t) (same - voices.begin())].beatEnvelope
                                                                 : waveforms::beatEnvelope (voice.beatShape, 4096);
        }
        if (voice.kind == VoiceKind::bell)
            for (const auto& point : voice.points)
                g.strikes.push_back (frameAt (point.seconds, sampleRate));
        if (voice.kind == VoiceKind::spin)
        {
            spinKernels(); // made here, not on the audio thread
            // Delays about a middle far enough in to swing either way.
            auto widest = voice.start[sequence::voiceCarrier];
            for (const auto& point : voice.points)
                widest = std::max (widest, point.values[sequence::voiceCarrier].value_or (0.0));
            g.middleDelay = std::ceil (widest * 1.0e-6 * sampleRate) + spinTaps;
            g.ring.assign (2 * (size_t) juce::nextPowerOfTwo ((int) (2.0 * g.middleDelay) + spinTaps + block + 1), 0.0f);
        }
        for (auto& step : g.turnCosine)
            step = 1.0;
        g.cosine = g.turnCosine;
    }
}

Bank::~Bank() = default;

double Bank::pulseShape (double phase, const sequence::PulseShape& shape)
{
    if (shape.duty >= 1.0)
        return 1.0; // on all the time: a steady tone
    if (shape.attack == 0.5 && shape.release == 0.5 && shape.edge == 2 && shape.start + shape.duty <= 1.0)
    {
        // t runs 0 to 1 over the rise and back over the fall.
        const auto x = (phase - shape.start) * (2.0 / shape.duty);
        const auto t = std::max (0.0, 1.0 - std::abs (x - 1.0));
        return t * t * (3.0 - 2.0 * t);
    }
    auto u = phase - shape.start;
    if (u < 0.0)
        u += 1.0;
    if (u >= shape.duty)
        return 0.0;
    const auto x = u / shape.duty;
    if (x < shape.attack)
        return edgeCurve (shape.edge, x / shape.attack);
    if (x > 1.0 - shape.release)
        return edgeCurve (shape.edge, (1.0 - x) / shape.release);
    return 1.0;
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

    if (g.kind == VoiceKind::noise || g.kind == VoiceKind::input || g.kind == VoiceKind::bell)
        return;
    if (g.kind == VoiceKind::spin)
    {
        g.swing = g.lanes[sequence::voiceCarrier].valueAt (g.blockStart) * 1.0e-6 * rate;
        const auto step = g.lanes[sequence::voiceBeat].valueAt (g.blockStart) / rate;
        if (! continuing)
        {
            // A start part-way fills the ring from there.
            std::fill (g.ring.begin(), g.ring.end(), 0.0f);
            g.written = frame;
        }
        g.spinSine = std::sin (twoPi * g.spinPhase);
        g.spinCosine = std::cos (twoPi * g.spinPhase);
        g.spinTurnSine = std::sin (twoPi * step);
        g.spinTurnCosine = std::cos (twoPi * step);
        const auto next = g.spinPhase + step * (double) (blockEnd - frame);
        g.spinPhase = next - std::floor (next);
        return;
    }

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
        if (g.table != nullptr)
        {
            g.cyclePhase[(size_t) e] = g.phase[(size_t) e];
            g.cycle[(size_t) e] = g.table->cycleFor (hz, rate);
        }
        else if (resync)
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
    if (g.kind == VoiceKind::isochronic || ! g.beatEnvelope.empty())
        g.pulseStep = std::abs (beat) / rate;
}

void Bank::ringBell (Generator& g, juce::int64 strike)
{
    g.struck = strike;
    g.bellHz = g.lanes[sequence::voiceCarrier].valueAt (strike);
    // The level in 1/4096ths of full scale: each step takes a twelfth of it
    // (rounded down) and one more.
    auto level = g.lanes[sequence::voiceLevel].valueAt (strike) * 4096.0;
    for (auto& step : g.bellLevels)
    {
        step = (float) (std::max (level, 0.0) / 4096.0);
        level -= std::floor (level / 12.0) + 1.0;
    }
    g.bellLevels.back() = 0.0f;
}

void Bank::runBell (Generator& g, juce::int64 frame, float* left, float* right, int n)
{
    const auto stepFrames = bellStepSeconds * rate;
    // Nothing to do while no strike rings: before the first, and after one has died away.
    auto next = std::upper_bound (g.strikes.begin(), g.strikes.end(), frame);
    const bool strikeHere = next != g.strikes.end() && *next < frame + n;
    if (next == g.strikes.begin() && ! strikeHere)
        return;
    if (! strikeHere && (double) (frame - *(next - 1)) > (bellSteps + 1) * stepFrames)
        return;
    for (int i = 0; i < n; ++i)
    {
        const auto now = frame + i;
        // The latest strike at or before now rings; a new one starts afresh.
        while (next != g.strikes.end() && *next <= now)
            ++next;
        if (next == g.strikes.begin())
            continue;
        if (*(next - 1) != g.struck)
            ringBell (g, *(next - 1));

        const auto since = (double) (now - g.struck);
        const auto position = std::max (0.0, since / stepFrames - 0.5);
        const auto k = (int) position;
        if (k >= bellSteps)
            continue;
        const auto f = (float) (position - k);
        const auto level = g.bellLevels[(size_t) k] + f * (g.bellLevels[(size_t) k + 1] - g.bellLevels[(size_t) k]);
        auto phase = g.bellHz * since / rate;
        phase -= std::floor (phase);
        const auto x = level * (g.table != nullptr ? waveforms::Table::at (g.table->cycleFor (g.bellHz, rate), phase) : (float) std::sin (twoPi * phase));
        left[i] += x, right[i] += x;
    }
}

void Bank::runSpin (Generator& g, float* left, float* right, int n)
{
    std::fill_n (scratchLeft.begin(), n, 0.0f);
    std::fill_n (scratchRight.begin(), n, 0.0f);
    g.bed->addTo (scratchLeft.data(), scratchRight.data(), n, 1.0f);

    // First the noise into the ring and where each ear reads it from (the
    // ring holds a block more than the longest delay, so nothing read in
    // this call is written over); then the reads, each on its own.
    const auto size = (juce::int64) g.ring.size() / 2, mask = size - 1;
    auto* ring = g.ring.data();
    std::array<const float*, 2 * block> kernel;
    std::array<const float*, 2 * block> from;
    const auto* kernels = spinKernels().data();
    auto s = g.spinSine, c = g.spinCosine;
    const auto ts = g.spinTurnSine, tc = g.spinTurnCosine;
    for (int i = 0; i < n; ++i)
    {
        const auto at = g.written & mask;
        ring[at] = ring[at + size] = scratchLeft[(size_t) i];
        // Each ear hears the noise from the middle of the ring, one ahead of
        // it and one behind by the swing now.
        const auto offset = g.swing * s;
        const auto ns = s * tc + c * ts;
        c = c * tc - s * ts;
        s = ns;
        for (int e = 0; e < 2; ++e)
        {
            const auto delay = g.middleDelay + (e == 0 ? offset : -offset);
            const auto whole = (juce::int64) delay;
            kernel[(size_t) (2 * i + e)] = kernels + (size_t) ((delay - (double) whole) * spinPhases + 0.5) * spinTaps;
            // The taps read from (whole + spinTaps / 2) samples back on.
            from[(size_t) (2 * i + e)] = ring + ((g.written - whole - spinTaps / 2 + size) & mask);
        }
        ++g.written;
    }
    g.spinSine = s, g.spinCosine = c;

    auto gain = g.gain;
    for (int i = 0; i < n; ++i, gain += g.gainStep)
    {
        float ears[2];
        for (int e = 0; e < 2; ++e)
        {
            const auto* k = kernel[(size_t) (2 * i + e)];
            const auto* x = from[(size_t) (2 * i + e)];
            noise::Vec4 k4[spinTaps / 4], x4[spinTaps / 4];
            std::memcpy (k4, k, sizeof (k4));
            std::memcpy (x4, x, sizeof (x4));
            const auto sum = (k4[0] * x4[0] + k4[1] * x4[1]) + (k4[2] * x4[2] + k4[3] * x4[3]);
            ears[e] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }
        left[i] += (float) (ears[0] * gain), right[i] += (float) (ears[1] * gain);
    }
    g.gain = gain;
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

        case VoiceKind::bell:
        case VoiceKind::spin:
            return; // run apart, as they need their frames

        case VoiceKind::binaural:
            if (g.table != nullptr)
            {
                runShaped (g, left, right, n);
                return;
            }
            {
                auto s0 = g.sine[0], c0 = g.cosine[0], s1 = g.sine[1], c1 = g.cosine[1];
                const auto ts0 = g.turnSine[0], tc0 = g.turnCosine[0], ts1 = g.turnSine[1], tc1 = g.turnCosine[1];
                if (! g.beatEnvelope.empty())
                {
                    // The shape over the beat scales the gain.
                    auto beat = g.pulsePhase;
                    for (int i = 0; i < n; ++i, gain += gainStep)
                    {
                        const auto shaped = gain * envelopeAt (g.beatEnvelope, beat);
                        beat += g.pulseStep;
                        if (beat >= 1.0)
                            beat -= 1.0;
                        left[i] += (float) (s0 * shaped);
                        right[i] += (float) (s1 * shaped);
                        const auto ns0 = s0 * tc0 + c0 * ts0, ns1 = s1 * tc1 + c1 * ts1;
                        c0 = c0 * tc0 - s0 * ts0, c1 = c1 * tc1 - s1 * ts1;
                        s0 = ns0, s1 = ns1;
                    }
                    g.pulsePhase = beat;
                    g.sine = { s0, s1 }, g.cosine = { c0, c1 };
                    break;
                }
                for (int i = 0; i < n; ++i, gain += gainStep)
                {
                    left[i] += (float) (s0 * gain);
                    right[i] += (float) (s1 * gain);
                    const auto ns0 = s0 * tc0 + c0 * ts0, ns1 = s1 * tc1 + c1 * ts1;
                    c0 = c0 * tc0 - s0 * ts0, c1 = c1 * tc1 - s1 * ts1;
                    s0 = ns0, s1 = ns1;
                }
                g.sine = { s0, s1 }, g.cosine = { c0, c1 };
            }
            break;

        case VoiceKind::plain:
        case VoiceKind::isochronic:
        {
            if (g.table != nullptr)
            {
                runShaped (g, left, right, n);
                return;
            }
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
                    x *= pulseShape (pulse, g.pulse);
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

// A tone of another waveform than the sine, or with a shape over its beat
// or pulse: read from tables sample by sample.
void Bank::runShaped (Generator& g, float* left, float* right, int n)
{
    using sequence::VoiceKind;
    auto gain = g.gain;
    const bool binaural = g.kind == VoiceKind::binaural;
    auto pulse = g.pulsePhase;
    for (int i = 0; i < n; ++i, gain += g.gainStep)
    {
        double shape = 1.0;
        if (g.kind == VoiceKind::isochronic)
            shape = pulseShape (pulse, g.pulse);
        else if (! g.beatEnvelope.empty())
            shape = envelopeAt (g.beatEnvelope, pulse);
        if (g.kind == VoiceKind::isochronic || ! g.beatEnvelope.empty())
        {
            pulse += g.pulseStep;
            if (pulse >= 1.0)
                pulse -= 1.0;
        }
        for (int e = 0; e < (binaural ? 2 : 1); ++e)
        {
            auto& phase = g.cyclePhase[(size_t) e];
            const auto wave = g.table != nullptr ? (double) waveforms::Table::at (g.cycle[(size_t) e], phase) : std::sin (twoPi * phase);
            const auto x = (float) (wave * shape * gain);
            if (binaural)
                (e == 0 ? left : right)[i] += x;
            else
                left[i] += x, right[i] += x;
            phase += g.step[(size_t) e];
            if (phase >= 1.0)
                phase -= 1.0;
            else if (phase < 0.0) // (a step may be negative)
                phase += 1.0;
        }
    }
    g.pulsePhase = pulse;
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
                if (g.kind == sequence::VoiceKind::bell)
                    runBell (g, at, left + done, right + done, m);
                else if (g.kind == sequence::VoiceKind::spin)
                    runSpin (g, left + done, right + done, m);
                else
                    run (g, left + done, right + done, m);
                done += m;
            }
        }
}
} // namespace voices
