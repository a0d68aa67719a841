#include "AudioInput.h"

#include "LibSndfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The input file read pass after pass: a looping file of known length
// crossfades into its own start, where the splice would click.
namespace audio_files
{
namespace
{
// A looped input's splice: an equal-power crossfade this long.
constexpr double crossfadeSeconds = 0.05;

// A non-finite sample (NaN or infinite) as silence: its exponent bits all set.
float finiteOrZero (float sample)
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : sample;
}
} // namespace

// The file's first frames are kept for the crossfade. A file made to loop
// (its splice no steeper than its own steps) is spliced as it is, and one
// too short for a fade of some length is too.
std::optional<Problem> Input::prepareSplice()
{
    const auto length = *frames;
    auto fadeFrames = (juce::int64) std::lround (crossfadeSeconds * rate);
    if (length < 2 * fadeFrames)
        fadeFrames = length / 4;

    if (fadeFrames < 16)
        return std::nullopt;

    std::vector<float> first ((size_t) (fadeFrames * channels)), last (first.size());
    const bool read = sf_readf_float (handle, first.data(), fadeFrames) == fadeFrames && sf_seek (handle, length - fadeFrames, SEEK_SET) == length - fadeFrames && sf_readf_float (handle, last.data(), fadeFrames) == fadeFrames;
    if (sf_seek (handle, 0, SEEK_SET) != 0)
        return Problem { name + ": cannot go back to its start to loop it (" + reason (handle) + ")" };

    float ownStep = 0.0f, spliceStep = 0.0f;
    for (int c = 0; read && c < channels; ++c)
    {
        auto at = [&] (const std::vector<float>& v, juce::int64 i)
        { return finiteOrZero (v[(size_t) (i * channels + c)]); };
        for (juce::int64 i = 1; i < fadeFrames; ++i)
            ownStep = std::max ({ ownStep, std::abs (at (first, i) - at (first, i - 1)), std::abs (at (last, i) - at (last, i - 1)) });
        spliceStep = std::max (spliceStep, std::abs (at (first, 0) - at (last, fadeFrames - 1)));
    }

    if (read && spliceStep > ownStep)
    {
        head.resize (2 * (size_t) fadeFrames);
        for (juce::int64 i = 0; i < fadeFrames; ++i)
        {
            head[(size_t) (2 * i)] = finiteOrZero (first[(size_t) (i * channels)]);
            head[(size_t) (2 * i + 1)] = finiteOrZero (first[(size_t) (i * channels + channels - 1)]);
        }
        fade = fadeFrames;
    }
    return std::nullopt;
}

std::optional<Problem> Input::readAtFileRate (float* out, int n, const std::atomic<bool>& stop)
{
    fileFrames.resize ((size_t) (n * channels));
    int done = 0;

    while (done < n && ! ended && ! stop.load())
    {
        // A pass that crossfades stops where the file's last frame should be.
        auto wanted = (juce::int64) (n - done);
        if (fade > 0)
            wanted = std::min (wanted, *frames - position);

        const auto got = wanted <= 0 ? 0 : (int) std::max<sf_count_t> (0, sf_readf_float (handle, fileFrames.data(), wanted));

        // A file that cannot be decoded further is an error, not silence.
        if (got < wanted && sf_error (handle) != SF_ERR_NO_ERROR)
            return Problem { name + ": cannot be read past frame " + juce::String (position + got) + " (" + reason (handle) + ")" };

        for (int i = 0; i < got; ++i, ++position)
        {
            auto& l = out[2 * (done + i)];
            auto& r = out[2 * (done + i) + 1];
            l = finiteOrZero (fileFrames[(size_t) (i * channels)]);
            r = channels == 1 ? l : finiteOrZero (fileFrames[(size_t) (i * channels + 1)]);

            // The last frames of the file fade out as its first frames fade in.
            if (const auto k = position - (*frames - fade); fade > 0 && k >= 0)
            {
                const auto angle = juce::MathConstants<double>::halfPi * ((double) k + 0.5) / (double) fade;
                const auto fadeOut = (float) std::cos (angle), fadeIn = (float) std::sin (angle);
                l = l * fadeOut + head[(size_t) (2 * k)] * fadeIn;
                r = r * fadeOut + head[(size_t) (2 * k + 1)] * fadeIn;
            }
        }

        done += got;
        framesThisPass += got;

        if (got > 0)
            continue;
        if (! loop)
            ended = true;
        else if (framesThisPass == 0)
            return Problem { name + ": yields no audio when read, so it cannot be looped (is it damaged?)" };
        else
        {
            // After a whole crossfaded pass the next one starts past the head
            // already heard; a file shorter than it said is spliced at its start.
            const bool whole = fade > 0 && position == *frames;
            if (! whole)
                fade = 0;
            position = whole ? fade : 0;
            if (sf_seek (handle, position, SEEK_SET) != position)
                return Problem { name + ": cannot go back to its start to loop it (" + reason (handle) + ")" };
            framesThisPass = 0;
        }
    }

    for (int i = done; i < n; ++i)
        out[2 * i] = out[2 * i + 1] = 0.0f;
    return std::nullopt;
}
} // namespace audio_files
