#include "Voices.h"

#include "Cues.h"
#include "Waveforms.h"
#include "WideVectors.h"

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

using Double4 = double __attribute__ ((vector_size (32)));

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
    double gain = 0.0, gainStep = 0.0; // now, and a frame
    double gainFrom = 0.0;             // at the block's start

    // Per ear (a tone in both ears uses the first): the phase in cycles at
    // the block's end, at the frame its block was started from, and its
    // step a frame. Every frame's phase is taken from the start's, so it is
    // the same however the frames are cut into calls.
    std::array<double, 2> phase {}, step {};
    juce::int64 started = 0, doneTo = 0;
    // A sine tone turns four sines at once, one for each frame of a group of
    // four counted from `started`; each turns four frames' worth a group.
    // (Four chains side by side rather than one: the turn of one waits on
    // the one before.)
    // (Kept as plain doubles: a generator need not be aligned for vectors.)
    std::array<std::array<double, 4>, 2> groupSine {}, groupCosine {};
    std::array<double, 2> turnSine {}, turnCosine {};                  // four frames'
    std::array<double, 2> frameSine {}, frameCosine {};                // one frame's
    std::array<double, 2> stepTurned { std::nan (""), std::nan ("") }; // the step they are for

    double pulsePhase = 0.0, pulseStep = 0.0; // at `started`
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

// The part of x after its whole number, for |x| < 2^31. The choices here
// are sums, not branches, so that the compiler runs several frames at once.
inline double fractionOf (double x)
{
    const auto f = x - (double) (int) x;
    return f + (double) (f < 0.0);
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

// The value between the knot before `after` and it.
double Bank::Lane::valueFrom (size_t after, juce::int64 frame) const
{
    if (after == knots.size())
        return knots.back().value;
    const auto& from = knots[after - 1];
    const auto& to = knots[after];
    if (to.jump || to.frame <= from.frame)
        return from.value;
    const auto t = (double) (frame - from.frame) / (double) (to.frame - from.frame);
    return from.value + (to.value - from.value) * t;
}

double Bank::Lane::valueAt (juce::int64 frame) const
{
    const auto after = std::upper_bound (knots.begin() + 1, knots.end(), frame, [] (juce::int64 f, const Knot& k)
                                         { return f < k.frame; });
    return valueFrom ((size_t) (after - knots.begin()), frame);
}

double Bank::Lane::valueMovingTo (juce::int64 frame)
{
    // The knot after `frame` is the first one past it, searched from the second.
    const auto isAfter = [&] (size_t k)
    { return (k == 1 || knots[k - 1].frame <= frame) && (k == knots.size() || frame < knots[k].frame); };
    if (! isAfter (cursor))
    {
        if (cursor < knots.size() && isAfter (cursor + 1))
            ++cursor;
        else
            cursor = (size_t) (std::upper_bound (knots.begin() + 1, knots.end(), frame, [] (juce::int64 f, const Knot& k)
                                                 { return f < k.frame; }) -
                               knots.begin());
    }
    return valueFrom (cursor, frame);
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

    g.gainFrom = g.lanes[sequence::voiceLevel].valueMovingTo (g.blockStart);
    auto gainTo = g.lanes[sequence::voiceLevel].valueMovingTo (blockEnd);
    if (ducking != nullptr && (g.kind == VoiceKind::noise || g.kind == VoiceKind::spin))
        g.gainFrom *= (double) ducking->gainAt (g.blockStart), gainTo *= (double) ducking->gainAt (blockEnd);
    g.gainStep = (gainTo - g.gainFrom) / block;
    g.gain = g.gainFrom + g.gainStep * (double) (frame - g.blockStart);

    if (g.kind == VoiceKind::noise || g.kind == VoiceKind::input || g.kind == VoiceKind::bell)
        return;
    if (g.kind == VoiceKind::spin)
    {
        g.swing = g.lanes[sequence::voiceCarrier].valueMovingTo (g.blockStart) * 1.0e-6 * rate;
        const auto step = g.lanes[sequence::voiceBeat].valueMovingTo (g.blockStart) / rate;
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

    // The pulse goes on from the last frame made, at the step it had.
    g.pulsePhase = fractionOf (g.pulsePhase + g.pulseStep * (double) (g.doneTo - g.started));
    const auto previousStart = g.started;
    g.started = g.doneTo = frame;

    const auto carrier = g.lanes[sequence::voiceCarrier].valueMovingTo (g.blockStart);
    const auto beat = g.lanes[sequence::voiceBeat].valueMovingTo (g.blockStart);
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
        else
        {
            // The turning sines drift from the exact phase by rounding alone;
            // they are set from it again every 64 blocks, and wherever a run
            // starts.
            const auto lane = (int) ((frame - previousStart) & 3);
            double sine = g.groupSine[(size_t) e][(size_t) lane], cosine = g.groupCosine[(size_t) e][(size_t) lane];
            if (! continuing || (g.blockStart / block) % 64 == 0)
                sine = std::sin (twoPi * g.phase[(size_t) e]), cosine = std::cos (twoPi * g.phase[(size_t) e]);
            // A frame's turn, taken again only when the step changes.
            if (step != g.stepTurned[(size_t) e])
            {
                g.stepTurned[(size_t) e] = step;
                g.frameSine[(size_t) e] = std::sin (twoPi * step), g.frameCosine[(size_t) e] = std::cos (twoPi * step);
            }
            const auto ts = g.frameSine[(size_t) e], tc = g.frameCosine[(size_t) e];
            for (int j = 0; j < 4; ++j)
            {
                g.groupSine[(size_t) e][(size_t) j] = sine, g.groupCosine[(size_t) e][(size_t) j] = cosine;
                const auto next = sine * tc + cosine * ts;
                cosine = cosine * tc - sine * ts;
                sine = next;
            }
            const auto ts2 = 2.0 * ts * tc, tc2 = tc * tc - ts * ts;
            g.turnSine[(size_t) e] = 2.0 * ts2 * tc2, g.turnCosine[(size_t) e] = tc2 * tc2 - ts2 * ts2;
        }
        g.step[(size_t) e] = step;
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

void Bank::run (Generator& g, juce::int64 at, float* left, float* right, int n)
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
        case VoiceKind::plain:
        case VoiceKind::isochronic:
            if (g.table != nullptr)
                runShaped (g, at, left, right, n);
            else
                runTone (g, at, left, right, n);
            return;
    }
    g.gain = gain;
}

// The shape over the pulse or the beat at each of n frames from `at`, or
// false when there is none (a steady tone).
WIDE_VECTORS bool Bank::shapeAt (const Generator& g, juce::int64 at, int n, float* shape) const
{
    using sequence::VoiceKind;
    const bool pulsed = g.kind == VoiceKind::isochronic && g.pulse.duty < 1.0;
    if (! pulsed && g.beatEnvelope.empty())
        return false;
    const auto k = (double) (at - g.started);
    const auto& p = g.pulse;
    if (pulsed && p.attack == 0.5 && p.release == 0.5 && p.edge == 2 && p.start + p.duty <= 1.0)
    {
        // The usual pulse, in a form the compiler runs over several frames
        // at once: t runs 0 to 1 over the rise and back over the fall.
        const auto scale = 2.0 / p.duty, start = p.start, phase = g.pulsePhase, step = g.pulseStep;
        for (int i = 0; i < n; ++i)
        {
            const auto x = (fractionOf (phase + (k + i) * step) - start) * scale;
            const auto u = 1.0 - std::abs (x - 1.0);
            const auto t = u * (double) (u > 0.0); // (not std::max, which is a branch here)
            shape[i] = (float) (t * t * (3.0 - 2.0 * t));
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const auto phase = fractionOf (g.pulsePhase + (k + i) * g.pulseStep);
            shape[i] = (float) (pulsed ? pulseShape (phase, p) : envelopeAt (g.beatEnvelope, phase));
        }
    return true;
}

namespace
{
// Each ear's sine at n frames from `first` in its group of four: four
// chains turned side by side, each four frames a step. With two ears, both
// ears' chains take the same steps, as neither waits on the other.
template <size_t ears>
inline void turnSines (std::array<std::array<double, 4>, 2>& groupSine, std::array<std::array<double, 4>, 2>& groupCosine, const std::array<double, 2>& turnSine,
                       const std::array<double, 2>& turnCosine, int first, int n, std::array<std::array<double, block>, 2>& waves)
{
    Double4 s[ears], c[ears];
    double ts[ears], tc[ears];
    for (size_t e = 0; e < ears; ++e)
    {
        std::memcpy (&s[e], groupSine[e].data(), sizeof (s[e]));
        std::memcpy (&c[e], groupCosine[e].data(), sizeof (c[e]));
        ts[e] = turnSine[e], tc[e] = turnCosine[e];
    }
    const auto turn = [&]
    {
        for (size_t e = 0; e < ears; ++e)
        {
            const auto next = s[e] * tc[e] + c[e] * ts[e];
            c[e] = c[e] * tc[e] - s[e] * ts[e];
            s[e] = next;
        }
    };
    int i = 0;
    for (int lane = first; i < n && lane > 0; ++i)
    {
        for (size_t e = 0; e < ears; ++e)
            waves[e][(size_t) i] = s[e][lane];
        if (++lane == 4)
            turn(), lane = 0;
    }
    for (; i + 4 <= n; i += 4)
    {
        for (size_t e = 0; e < ears; ++e)
            std::memcpy (waves[e].data() + i, &s[e], sizeof (s[e]));
        turn();
    }
    for (int lane = 0; i < n; ++i, ++lane)
        for (size_t e = 0; e < ears; ++e)
            waves[e][(size_t) i] = s[e][lane];
    for (size_t e = 0; e < ears; ++e)
    {
        std::memcpy (groupSine[e].data(), &s[e], sizeof (s[e]));
        std::memcpy (groupCosine[e].data(), &c[e], sizeof (c[e]));
    }
}
} // namespace

// A sine tone: its sines, then its level and shape.
WIDE_VECTORS void Bank::runTone (Generator& g, juce::int64 at, float* left, float* right, int n)
{
    const bool binaural = g.kind == sequence::VoiceKind::binaural;
    const auto fromStart = (double) (at - g.blockStart);
    std::array<double, block> levels;
    std::array<std::array<double, block>, 2> waves;
    std::array<float, block> shape;

    const bool shaped = shapeAt (g, at, n, shape.data());
    for (int i = 0; i < n; ++i)
    {
        const auto gain = g.gainFrom + g.gainStep * (fromStart + i);
        levels[(size_t) i] = shaped ? gain * (double) shape[(size_t) i] : gain;
    }

    const auto first = (int) ((at - g.started) & 3);
    if (binaural)
    {
        turnSines<2> (g.groupSine, g.groupCosine, g.turnSine, g.turnCosine, first, n, waves);
        for (int j = 0; j < n; ++j)
            left[j] += (float) (waves[0][(size_t) j] * levels[(size_t) j]);
        for (int j = 0; j < n; ++j)
            right[j] += (float) (waves[1][(size_t) j] * levels[(size_t) j]);
    }
    else
    {
        turnSines<1> (g.groupSine, g.groupCosine, g.turnSine, g.turnCosine, first, n, waves);
        for (int j = 0; j < n; ++j)
        {
            const auto x = (float) (waves[0][(size_t) j] * levels[(size_t) j]);
            left[j] += x, right[j] += x;
        }
    }
    g.doneTo = at + n;
}

// A tone of another waveform than the sine: read from tables frame by frame.
void Bank::runShaped (Generator& g, juce::int64 at, float* left, float* right, int n)
{
    const bool binaural = g.kind == sequence::VoiceKind::binaural;
    std::array<float, block> shape;
    const bool shaped = shapeAt (g, at, n, shape.data());
    const auto fromStart = (double) (at - g.blockStart);
    for (int i = 0; i < n; ++i)
    {
        const auto level = (g.gainFrom + g.gainStep * (fromStart + i)) * (shaped ? (double) shape[(size_t) i] : 1.0);
        for (int e = 0; e < (binaural ? 2 : 1); ++e)
        {
            auto& phase = g.cyclePhase[(size_t) e];
            const auto x = (float) ((double) waveforms::Table::at (g.cycle[(size_t) e], phase) * level);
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
    g.doneTo = at + n;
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
                    run (g, at, left + done, right + done, m);
                done += m;
            }
        }
}
} // namespace voices
