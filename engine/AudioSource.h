#pragma once

#include "AudioInput.h"

// Stereo frames at the run's rate, read in blocks from a position that can
// move: the input file, or the layers mixed. The renderer reads one on its
// own thread; the player through a feeder that decodes ahead of the audio thread.
namespace audio_files
{
class Source
{
public:
    virtual ~Source() = default;

    // The next n frames, or why not. Once `stop` is set, what is left of the block is silence.
    virtual std::optional<Problem> read (float* left, float* right, int n, const std::atomic<bool>& stop) = 0;

    // Moves to a frame of what read() gives.
    virtual std::optional<Problem> moveTo (juce::int64 frame, const std::atomic<bool>& stop) = 0;

    // A file can be sought; a stream (a pipe) cannot.
    virtual bool canSeek() const = 0;
};

// An opened input as a source. A decoder that lost its way in a damaged file
// cannot seek: a move opens the file afresh.
class FileSource : public Source
{
public:
    FileSource (std::unique_ptr<Input> opened, const juce::File& file, bool loop, double rate);

    std::optional<Problem> read (float* left, float* right, int n, const std::atomic<bool>& stop) override;
    std::optional<Problem> moveTo (juce::int64 frame, const std::atomic<bool>& stop) override;
    bool canSeek() const override { return input->canSeek(); }

    Input& getInput() { return *input; }

private:
    std::unique_ptr<Input> input;
    juce::File file;
    bool loop;
    double rate;
};
} // namespace audio_files
