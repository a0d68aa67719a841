#pragma once

#include "Sequence.h"

#include <memory>
#include <optional>
#include <vector>

// A sequence's cues as sounds, made when it is loaded, at the run's rate: a
// bell rung as a bell voice rings, a clip decoded whole, speech spoken by
// espeak-ng. Each sounds from its frame on, wherever a run starts, so a
// start part-way through a cue hears it from its middle. The render and the
// player add the same samples at the same frames.
namespace soundtrack
{
// A cue's pan keeps its level in the ear it leans to and lowers the other:
// -1 is the left ear only, 0 both at full level.
std::pair<float, float> panGains (double pan);

// How the layers and the noise dip under clips and speech that duck them:
// down over 200 ms to a cue's start, back up over 200 ms from its end; where
// dips overlap the deeper one holds. A gain from 0 to 1 at each frame.
class Ducking
{
public:
    static constexpr double rampSeconds = 0.2;

    struct Dip
    {
        juce::int64 start, end;
        float gain;
    };
    Ducking (std::vector<Dip> dips, double rate);

    bool empty() const { return dips.empty(); }
    float gainAt (juce::int64 frame) const;
    // The first frame after `frame` at which the gain may differ from its
    // value at `frame` (a very large number after the last dip).
    juce::int64 nextChangeAfter (juce::int64 frame) const;

private:
    std::vector<Dip> dips; // by start
    juce::int64 ramp = 1, longest = 0;
};

class Cues
{
public:
    // The sounds of every cue, or the first one that cannot be had (a
    // missing file, an unknown voice), with its place in the file.
    static std::shared_ptr<const Cues> make (const sequence::Sequence& sequence, const juce::File& sequenceFile, double rate,
                                             std::optional<sequence::Error>& error);

    // The sound of every cue all told is held within this many samples
    // (512 MiB); the same sound in several cues is held once.
    static constexpr size_t heldSamples = 128 * 1024 * 1024;
    // A clip longer than this is refused: a layer streams it.
    static constexpr double longestClipSeconds = 600.0;

    bool empty() const { return placed.empty(); }

    // Adds the cues sounding in n frames from `frame`. Allocates nothing.
    void addTo (juce::int64 frame, float* left, float* right, int n) const;

    const Ducking& ducking() const { return *dips; }
    std::shared_ptr<const Ducking> sharedDucking() const { return dips; }

    // Where a cue sounds, in frames (for plots and tests), in the sequence's order.
    struct Span
    {
        juce::int64 start, length;
    };
    const std::vector<Span>& spans() const { return spansInOrder; }

private:
    struct Sound
    {
        std::vector<float> left, right; // right empty for a mono sound
    };
    struct Placed
    {
        juce::int64 start, length;
        size_t sound;
        float gainLeft, gainRight;
    };
    std::vector<Sound> sounds;
    std::vector<Placed> placed; // by start
    juce::int64 longest = 0;
    std::vector<Span> spansInOrder;
    std::shared_ptr<const Ducking> dips;
};
} // namespace soundtrack
