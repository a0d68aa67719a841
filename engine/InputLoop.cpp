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

// A non-finite sample (NaN or infinite) as silence: its exponent bits all
// set. A finite one is held within a bound far past full scale, so that
// resampling, crossfades and gains cannot carry it past the largest float.
float finiteOrZero (float sample)
{
    constexpr float bound = 1.0e6f;
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : std::clamp (sample, -bound, bound);
}
} // namespace

// The file's first frames are kept for the crossfade. A file held in memory
// and made to loop (its splice no steeper than its own steps) is spliced as
// it is; one too short for a fade of some length is too. A file too long to
// hold is always crossfaded: its last frames would be found by the codec's
// seeking, which some codecs do only roughly.
std::optional<Problem> Input::prepareSplice()
{
    const auto length = *frames;
    auto fadeFrames = (juce::int64) std::lround (crossfadeSeconds * rate);
    if (length < 2 * fadeFrames)
        fadeFrames = length / 4;
    if (fadeFrames < 16)
        return std::nullopt;

    head.resize (2 * (size_t) fadeFrames);
    std::optional<Problem> problem;
    const auto got = pull (head.data(), fadeFrames, problem);
    if (! got)
        return problem;
    if (auto back = rewindTo (0))
        return back;
    if (*got != fadeFrames)
        return std::nullopt; // spliced at its start

    if (inMemory)
    {
        float ownStep = 0.0f, spliceStep = 0.0f;
        const auto* last = decoded.data() + 2 * (length - fadeFrames);
        for (int c = 0; c < 2; ++c)
        {
            for (juce::int64 i = 1; i < fadeFrames; ++i)
                ownStep = std::max ({ ownStep, std::abs (head[(size_t) (2 * i + c)] - head[(size_t) (2 * i - 2 + c)]),
                                      std::abs (last[2 * i + c] - last[2 * i - 2 + c]) });
            spliceStep = std::max (spliceStep, std::abs (head[(size_t) c] - last[2 * (fadeFrames - 1) + c]));
        }
        if (spliceStep <= ownStep)
            return std::nullopt;
    }
    fade = fadeFrames;
    return std::nullopt;
}

std::optional<int> Input::pull (float* out, juce::int64 wanted, std::optional<Problem>& problem)
{
    if (inMemory)
    {
        const auto got = std::max<juce::int64> (0, std::min (wanted, *frames - position));
        std::copy_n (decoded.data() + 2 * position, 2 * got, out);
        return (int) got;
    }

    fileFrames.resize ((size_t) (wanted * channels));
    const auto got = wanted <= 0 ? 0 : (int) std::max<sf_count_t> (0, sf_readf_float (handle, fileFrames.data(), wanted));
    // A file that cannot be decoded further is an error, not silence.
    if (got < wanted && sf_error (handle) != SF_ERR_NO_ERROR)
    {
        problem = Problem { name + ": cannot be read past frame " + juce::String (position + got) + " (" + reason (handle) + ")" };
        return std::nullopt;
    }
    for (int i = 0; i < got; ++i)
    {
        out[2 * i] = finiteOrZero (fileFrames[(size_t) (i * channels)]);
        out[2 * i + 1] = channels == 1 ? out[2 * i] : finiteOrZero (fileFrames[(size_t) (i * channels + 1)]);
    }
    return got;
}

std::optional<Problem> Input::rewindTo (juce::int64 frame)
{
    if (! inMemory)
    {
        if (sf_seek (handle, 0, SEEK_SET) != 0)
            return Problem { name + ": cannot go back to its start to loop it (" + reason (handle) + ")" };
        std::vector<float> skipped (2 * (size_t) std::min<juce::int64> (frame, readBlock) + 2);
        for (auto left = frame; left > 0;)
        {
            std::optional<Problem> problem;
            const auto got = pull (skipped.data(), std::min<juce::int64> (left, readBlock), problem);
            if (! got)
                return problem;
            if (*got == 0)
                return Problem { name + ": cannot go back to its start to loop it (it reads short)" };
            left -= *got;
        }
    }
    position = frame;
    return std::nullopt;
}

std::optional<Problem> Input::readAtFileRate (float* out, int n, const std::atomic<bool>& stop)
{
    int done = 0;

    while (done < n && ! ended && ! stop.load())
    {
        // A pass that crossfades stops where the file's last frame should be.
        auto wanted = (juce::int64) (n - done);
        if (fade > 0)
            wanted = std::min (wanted, *frames - position);

        std::optional<Problem> problem;
        const auto got = wanted <= 0 ? std::optional<int> (0) : pull (out + 2 * done, wanted, problem);
        if (! got)
            return problem;

        // The last frames of the file fade out as its first frames fade in.
        for (int i = 0; i < *got; ++i)
        {
            if (const auto k = position + i - (*frames - fade); fade > 0 && k >= 0)
            {
                const auto angle = juce::MathConstants<double>::halfPi * ((double) k + 0.5) / (double) fade;
                const auto fadeOut = (float) std::cos (angle), fadeIn = (float) std::sin (angle);
                auto& l = out[2 * (done + i)];
                auto& r = out[2 * (done + i) + 1];
                l = l * fadeOut + head[(size_t) (2 * k)] * fadeIn;
                r = r * fadeOut + head[(size_t) (2 * k + 1)] * fadeIn;
            }
        }

        position += *got;
        done += *got;
        framesThisPass += *got;

        if (*got > 0)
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
            if (auto back = rewindTo (whole ? fade : 0))
                return back;
            framesThisPass = 0;
        }
    }

    for (int i = done; i < n; ++i)
        out[2 * i] = out[2 * i + 1] = 0.0f;
    return std::nullopt;
}
} // namespace audio_files
