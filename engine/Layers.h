#pragma once

#include "AudioSource.h"
#include "Cues.h"
#include "Voices.h"

#include <memory>
#include <optional>
#include <vector>

// A sequence's layers, mixed into one stereo source at the run's rate: each
// file from its start to its end (looped, or once and then silence), faded
// in and out linearly, scaled by its level lane as an input voice is,
// panned, and dipped under ducking cues. The engine adds them where it adds
// the input. Files are decoded as they play; those that fit what is left of
// a budget are held whole instead, so memory stays bounded however many
// layers there are and however long they last.
namespace soundtrack
{
class Layers : public audio_files::Source
{
public:
    // All layers together hold whole at most this many frames (256 MiB).
    static constexpr juce::int64 heldFrames = 32 * 1024 * 1024;

    // The layers opened at `rate`, positioned at frame 0; or the first one
    // that cannot be read, with its place in the file.
    static std::unique_ptr<Layers> open (const sequence::Sequence& sequence, const juce::File& sequenceFile, double rate, juce::int64 length,
                                         std::shared_ptr<const Ducking> ducking, std::optional<sequence::Error>& error);
    ~Layers() override;

    std::optional<audio_files::Problem> read (float* left, float* right, int n, const std::atomic<bool>& stop) override;
    std::optional<audio_files::Problem> moveTo (juce::int64 frame, const std::atomic<bool>& stop) override;
    bool canSeek() const override { return true; }

    // How many layers are held whole (for tests).
    int heldWhole() const;

private:
    struct Layer;
    Layers() = default;
    std::vector<std::unique_ptr<Layer>> layers;
    std::shared_ptr<const Ducking> ducking;
    juce::int64 position = 0;
    std::vector<float> left, right, envelope;
};
} // namespace soundtrack
