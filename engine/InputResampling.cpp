#include "AudioInput.h"

#include <samplerate.h>

#include <algorithm>

// An input at another rate than the render's, brought to it by libsamplerate.
namespace audio_files
{
namespace
{
// Frames of the file read at a time when it is resampled.
constexpr int resamplerChunk = 1024;
} // namespace

std::optional<Problem> Input::setOutputRate (double outputRate)
{
    if (resampler != nullptr)
        src_delete (resampler), resampler = nullptr;
    if (outputRate == rate)
        return std::nullopt;

    ratio = outputRate / rate;
    int error = 0;
    if (src_is_valid_ratio (ratio))
        resampler = src_new (SRC_SINC_BEST_QUALITY, 2, &error);
    if (resampler == nullptr)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz" + (error != 0 ? " (" + juce::String (src_strerror (error)) + ")" : juce::String()) };

    pending.resize (2 * (size_t) resamplerChunk);
    pendingStart = pendingFrames = 0;
    return std::nullopt;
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
