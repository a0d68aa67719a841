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
    const auto newRatio = outputRate / rate;
    const auto length = (juce::int64) std::ceil ((double) frames.value_or (0) * newRatio);
    if (! inMemory || outputRate == rate || ! src_is_valid_ratio (newRatio) || length > mostFrames)
        return setOutputRate (outputRate, true);

    std::vector<float> converted (2 * (size_t) (length + 16));
    SRC_DATA data {};
    data.data_in = decoded.data();
    data.input_frames = (long) *frames;
    data.data_out = converted.data();
    data.output_frames = (long) (length + 16);
    data.src_ratio = newRatio;
    if (const auto error = src_simple (&data, SRC_SINC_MEDIUM_QUALITY, 2); error != 0 || data.output_frames_gen <= 0)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz" };
    converted.resize (2 * (size_t) data.output_frames_gen);
    decoded = std::move (converted);
    decoded.shrink_to_fit();
    frames = (juce::int64) data.output_frames_gen;
    rate = outputRate;
    position = framesThisPass = delivered = 0;
    ended = false;

    // The splice again, at the new rate.
    fade = 0;
    head.clear();
    if (loop)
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
