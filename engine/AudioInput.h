#pragma once

#include "AudioProblem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE
struct SRC_STATE_tag;  // libsamplerate's converter

// The input a render lays its tones over, read through libsndfile.
namespace audio_files
{
// A plain file: not a folder, a pipe or a device (whose reads can block for good).
bool isPlainFile (const juce::File& file);

// Stereo input, in blocks: a mono file is played to both ears; a file that
// runs out repeats when looping (its end crossfading into its start over
// 50 ms, equal in power), and is silence after its end otherwise.
// Samples that are not finite numbers are read as silence.
class Input
{
public:
    ~Input();

    // A file of up to `held` frames is decoded whole when opened (see largestInMemory).
    static std::optional<Problem> open (const juce::File& file, bool loop, std::unique_ptr<Input>& opened, juce::int64 held = largestInMemory);

    // The same from bytes in memory, named `name` in messages.
    static std::optional<Problem> open (const void* data, size_t size, const juce::String& name, bool loop, std::unique_ptr<Input>& opened);

    double sampleRate() const { return rate; }

    // Nothing when the file does not say, or says more than a day. A file
    // short enough to be held in memory is decoded whole when opened, and
    // its length is what decodes, whatever its header says.
    std::optional<juce::int64> lengthInFrames() const { return frames; }

    // One line for the user when the file holds less (or more) than its
    // header says; empty otherwise.
    const juce::String& notice() const { return noticeText; }

    // Inputs up to this many frames (128 MiB of stereo floats, some six
    // minutes at 48 kHz) are held in memory: loops and seeks there are
    // exact, whatever the codec's own seeking does.
    static constexpr juce::int64 largestInMemory = 16 * 1024 * 1024;
    bool isHeld() const { return inMemory; }
    bool resamplesQuickly() const { return quickResampling; }
    juce::int64 largestHeld() const { return holdLimit; }

    // Frames come out at this rate: the file is resampled (by libsamplerate)
    // when its own rate differs.
    // `quick`: a faster converter (97 dB from its noise, 80 % of the band
    // kept) for beds such as rain, where the best one costs a render most of its time.
    std::optional<Problem> setOutputRate (double outputRate, bool quick = false);

    // The same for a bed played many times over (a layer): a file held in
    // memory is converted whole, once, when it fits in `mostFrames` at the
    // new rate, and loops there; any other is converted quickly as it plays.
    std::optional<Problem> holdAtRate (double outputRate, juce::int64 mostFrames);

    // Fills left and right with the next n frames, or says why it cannot (a
    // looping file that yields no audio at all). Once `stop` is set, what is
    // left of the block is silence.
    std::optional<Problem> read (float* left, float* right, int n, const std::atomic<bool>& stop);

    // Moves to a frame of what read() gives (at the output rate, counting
    // every repeat of a looping file): a file that can seek goes there at
    // once; a stream that cannot (a pipe) is read up to it, and never back.
    std::optional<Problem> seekTo (juce::int64 frame, const std::atomic<bool>& stop);
    bool canSeek() const { return frames.has_value(); }

    // Frames are read in blocks of this size by the renderer and the player
    // alike, so the two meet the same frames from the same start. (A seek in
    // a resampled file starts the converter afresh there, a few samples from
    // what a decode from the beginning gives.)
    static constexpr int readBlock = 4096;

private:
    // `bytes`: the file's size, which bounds what its header may claim.
    static std::optional<Problem> opened (sf_private_tag* handle, const juce::String& name, juce::int64 bytes, bool loop, juce::int64 held, std::unique_ptr<Input>& result);
    // Where a looping file of known length is spliced: sets `fade` and `head`.
    std::optional<Problem> prepareSplice();
    std::optional<Problem> decodeIntoMemory (juce::int64 bytes);
    // Up to `wanted` stereo frames from `position` on (not moving it): how
    // many there were, or nothing after a problem.
    std::optional<int> pull (float* stereo, juce::int64 wanted, std::optional<Problem>& problem);
    // Back to a frame of the file for the next pass, without trusting the
    // codec's seeking: from its start, decoded up to there.
    std::optional<Problem> rewindTo (juce::int64 frame);
    // The file's own frames, pass after pass when looping.
    std::optional<Problem> readAtFileRate (float* stereo, int n, const std::atomic<bool>& stop);
    std::optional<Problem> readResampled (float* stereo, int n, const std::atomic<bool>& stop);

    sf_private_tag* handle = nullptr;
    juce::String name;
    int channels = 0;
    double rate = 0.0;
    std::optional<juce::int64> frames;
    bool loop = false, ended = false;
    juce::int64 framesThisPass = 0;
    juce::int64 position = 0;  // the next frame read from the file
    juce::int64 delivered = 0; // frames given by read() so far, or sought past
    juce::int64 fade = 0;      // the crossfade at each splice, in frames (0: none)
    std::vector<float> head;   // the file's first `fade` frames, stereo
    std::vector<float> fileFrames, stereo;
    std::vector<float> decoded; // the whole file, stereo, when held in memory
    bool inMemory = false;
    juce::int64 holdLimit = largestInMemory;
    juce::String noticeText;

    SRC_STATE_tag* resampler = nullptr;
    double ratio = 1.0;
    bool quickResampling = false;
    std::vector<float> pending; // at the file's rate, not yet resampled
    size_t pendingStart = 0, pendingFrames = 0;

    struct Memory;
    std::unique_ptr<Memory> memory;
};
} // namespace audio_files
