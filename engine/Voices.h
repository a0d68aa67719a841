#pragma once

#include "NoiseBed.h"
#include "Sequence.h"

#include <array>
#include <optional>
#include <vector>

// A sequence's voices, made outside the processor and added to its input
// (as the noise bed is), so their frequencies are exact rather than on the
// processor's 0.1 Hz steps.
//
// Every value is taken at the start of each 64-frame block counted from
// frame 0, wherever a call starts or ends, so the renderer and the player
// make the same samples. Within a block a level moves evenly from its value
// at the block's start to its value at the next; frequencies hold. Levels
// glide evenly in amplitude (a fade to silence is a straight line); a jump
// ramps over the processor's 20 ms.
//
// An isochronic voice's pulse: by default each period is silent but for
// 40.3 % of it, starting 4.85 % in, where the tone rises over the first half
// with a smoothstep curve (3x^2 - 2x^3) and falls over the second, with no
// flat top; a pulse shape sets each of these.
//
// A bell rings from each of its points with the carrier and level it has
// there, its level falling over some 3 s; a spin is noise delayed through a
// windowed sinc, by the swing more in one ear and less in the other.
namespace soundtrack
{
class Ducking;
}

namespace voices
{
class Bank
{
public:
    // `length`: the frame at which the sequence ends (jump ramps finish by then).
    Bank (const std::vector<sequence::Voice>& voices, double sampleRate, juce::int64 length, juce::uint32 seed);
    ~Bank();

    bool empty() const { return generators.empty(); }

    // Noise and spin voices dip under ducking cues, block by block.
    void duckUnder (const soundtrack::Ducking* dips) { ducking = dips; }

    // The input's voice, if any, scales the n frames of input at `frame`;
    // then every other voice is added to them. Allocates nothing.
    void process (juce::int64 frame, float* left, float* right, int n);

    // The pulse's envelope at a point of its period, 0 to 1 (for tests and plots).
    static double pulseShape (double phase, const sequence::PulseShape& shape = {});

    // A voice's lane value at a frame: Hz, or the level as a gain.
    double valueAt (size_t voice, int lane, juce::int64 frame) const;

private:
    struct Lane
    {
        struct Knot
        {
            juce::int64 frame;
            double value;
            bool jump;
        };
        std::vector<Knot> knots;
        double valueAt (juce::int64 frame) const;
        // The same, for the audio thread's frames, which mostly move on
        // within a pair of knots: it starts where its last call ended.
        double valueMovingTo (juce::int64 frame);

    private:
        double valueFrom (size_t after, juce::int64 frame) const;
        size_t cursor = 1; // the first knot after valueMovingTo's last frame
    };

    struct Generator;
    void startBlock (Generator& g, juce::int64 frame);
    void run (Generator& g, juce::int64 at, float* left, float* right, int n);
    bool shapeAt (const Generator& g, juce::int64 at, int n, float* shape) const;
    void runTone (Generator& g, juce::int64 at, float* left, float* right, int n);
    void runShaped (Generator& g, juce::int64 at, float* left, float* right, int n);
    void ringBell (Generator& g, juce::int64 strike);
    void runBell (Generator& g, juce::int64 frame, float* left, float* right, int n);
    void runSpin (Generator& g, float* left, float* right, int n);

    double rate;
    const soundtrack::Ducking* ducking = nullptr;
    std::vector<Generator> generators;
    std::array<float, 64> scratchLeft {}, scratchRight {};
    std::optional<juce::int64> expected; // the frame a contiguous call starts at
};
} // namespace voices
