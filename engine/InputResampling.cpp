#include "AudioInput.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

// An input at another rate than the render's, brought to it by libsamplerate.
namespace audio_files
{
namespace
{
// Frames of the file read at a time when it is resampled.
constexpr int resamplerChunk = 1024;
// A looping file is converted with this much of its other end on each side,
// far more than the converter's filter reaches.
constexpr int loopPadding = 8192;
} // namespace

std::optional<Problem> Input::setOutputRate (double outputRate, bool quick)
{
    if (resampler != nullptr)
        src_delete (resampler), resampler = nullptr;
    quickResampling = quick;
    if (outputRate == rate)
        return std::nullopt;

    ratio = outputRate / rate;
    int error = 0;
    if (src_is_valid_ratio (ratio))
        resampler = src_new (quick ? SRC_SINC_FASTEST : SRC_SINC_BEST_QUALITY, 2, &error);
    if (resampler == nullptr)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz" + (error != 0 ? " (" + juce::String (src_strerror (error)) + ")" : juce::String()) };

    pending.resize (2 * (size_t) resamplerChunk);
    pendingStart = pendingFrames = 0;
    return std::nullopt;
}

std::optional<Problem> Input::holdAtRate (double outputRate, juce::int64 mostFrames)
{
    // (A loop converted whole is a whole number of frames long: one under a
    // second would play off its pitch, and is converted as it plays.)
    const auto newRatio = outputRate / rate;
    const auto length = (juce::int64) std::ceil ((double) frames.value_or (0) * newRatio);
    if (! inMemory || outputRate == rate || ! src_is_valid_ratio (newRatio) || length > mostFrames || (loop && *frames < (juce::int64) rate))
        return setOutputRate (outputRate, true);
    // Whether it joins its start as it is was decided at its own rate.
    const bool seamless = loop && fade == 0;

    // A file that loops is converted as the loop it is: its end runs on into
    // its start and its start follows its end, so the converter sees no edge
    // (a file played once has silence after it, as the converter takes it).
    const auto file = *frames;
    const auto pad = loop ? (juce::int64) loopPadding : 0;
    std::vector<float> padded ((size_t) (2 * (file + 2 * pad)));
    for (juce::int64 f = -pad; f < file + pad; ++f)
    {
        const auto from = ((f % file) + file) % file;
        padded[(size_t) (2 * (f + pad))] = decoded[(size_t) (2 * from)];
        padded[(size_t) (2 * (f + pad) + 1)] = decoded[(size_t) (2 * from + 1)];
    }
    const auto paddedOut = (juce::int64) std::ceil ((double) (file + 2 * pad) * newRatio) + 16;
    std::vector<float> converted (2 * (size_t) paddedOut);
    SRC_DATA data {};
    data.data_in = padded.data();
    data.input_frames = (long) (file + 2 * pad);
    data.data_out = converted.data();
    data.output_frames = (long) paddedOut;
    data.src_ratio = newRatio;
    if (const auto error = src_simple (&data, SRC_SINC_MEDIUM_QUALITY, 2); error != 0 || data.output_frames_gen <= 0)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz" };
    const auto skip = loop ? (juce::int64) std::llround ((double) pad * newRatio) : 0;
    const auto kept = loop ? std::max<juce::int64> (1, std::llround ((double) file * newRatio)) : (juce::int64) data.output_frames_gen;
    if (skip + kept > (juce::int64) data.output_frames_gen)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz" };
    decoded.assign (converted.begin() + 2 * skip, converted.begin() + 2 * (skip + kept));
    frames = kept;
    rate = outputRate;
    position = framesThisPass = delivered = 0;
    ended = false;

    // The splice again, at the new rate: a file that joined its start as it
    // was still does (its conversion ran on across the join); one that needed
    // its crossfade gets it at the new rate.
    fade = 0;
    head.clear();
    if (loop && ! seamless)
        if (auto problem = prepareSplice())
            return problem;
    return setOutputRate (outputRate);
}

std::optional<Problem> Input::readResampled (float* out, int n, const std::atomic<bool>& stop)
{
    // After its end the file reads as silence, so the converter is never
    // told the input ended: it goes on giving frames, as a file does.
    int produced = 0;
    while (produced < n)
    {
        if (stop.load())
        {
            std::fill (out + 2 * produced, out + 2 * n, 0.0f);
            break;
        }
        if (pendingFrames == 0)
        {
            if (auto problem = readAtFileRate (pending.data(), resamplerChunk, stop))
                return problem;
            pendingStart = 0, pendingFrames = resamplerChunk;
        }

        SRC_DATA data {};
        data.data_in = pending.data() + 2 * pendingStart;
        data.input_frames = (long) pendingFrames;
        data.data_out = out + 2 * produced;
        data.output_frames = n - produced;
        data.src_ratio = ratio;
        if (const auto error = src_process (resampler, &data))
            return Problem { name + ": resampling failed (" + juce::String (src_strerror (error)) + ")" };

        pendingStart += (size_t) data.input_frames_used;
        pendingFrames -= (size_t) data.input_frames_used;
        produced += (int) data.output_frames_gen;
    }
    return std::nullopt;
}
} // namespace audio_files
