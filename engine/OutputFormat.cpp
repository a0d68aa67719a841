/*
 * Turns an output file's extension, bit depth, rate and length into the libsndfile format code and
 * a display name, or into a Problem that says why the request can't be met. Each extension's
 * branch checks its own limits before it fills in the format, and a filled-in format then goes
 * through libsndfile's own check. An empty return means success.
 */
#include "OutputFormat.h"

#include "LibSndfile.h"

namespace audio_files
{
std::optional<Problem> formatFor (const juce::File& file, int bits, double sampleRate, juce::int64 frames, OutputFormat& format)
{
    // The extension keeps its dot, and lower case lets ".WAV" match too.
    const auto extension = file.getFileExtension().toLowerCase();
    const bool depthFormat = extension == ".wav" || extension == ".flac";
    // The cast drops any fraction, so 44100.5 is checked and reported as 44100.
    const int rate = (int) sampleRate;

    if (bits != 0 && ! depthFormat)
        return Problem { "--bits applies to .wav and .flac only" };

    if (extension == ".wav")
    {
        const int depth = bits == 0 ? 24 : bits;
        // Zero marks a depth with no subtype here, such as 8, and is refused below.
        const int subtype = depth == 16 ? SF_FORMAT_PCM_16 : depth == 24 ? SF_FORMAT_PCM_24
                                                         : depth == 32   ? SF_FORMAT_FLOAT
                                                                         : 0;
        if (subtype == 0)
            return Problem { "--bits for .wav is 16, 24 or 32 (32-bit float)" };
        // A WAV's sizes are 32 bits: past 4 GiB (with room for the header),
        // RF64, whose sizes are 64 bits.
        const bool large = (double) frames * 2.0 * (depth / 8) > 4294967295.0 - 65536.0;
        // At 24 bits a frame takes 6 bytes, so RF64 starts at 715816960 frames.
        format = { (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype,
                   (depth == 32 ? "WAV, 32-bit float" : "WAV, " + juce::String (depth) + "-bit") + (large ? " (RF64)" : "") };
    }
    else if (extension == ".flac")
    {
        const int depth = bits == 0 ? 24 : bits;
        if (depth != 16 && depth != 24)
            return Problem { "--bits for .flac is 16 or 24" };
        format = { SF_FORMAT_FLAC | (depth == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24), "FLAC, " + juce::String (depth) + "-bit" };
    }
    else if (extension == ".ogg" || extension == ".oga")
    {
        if (rate > 192000)
            return Problem { "Ogg Vorbis takes up to 192000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis" };
    }
    else if (extension == ".opus")
    {
        if (! isOpusRate (rate))
            return Problem { "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus" };
    }
    else if (extension == ".mp3")
    {
        if (! isMp3Rate (rate))
            return Problem { "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3" };
    }
    else
        return Problem { file.getFullPathName() + ": unknown output format \"" + extension + "\"; use .wav, .flac, .ogg, .opus or .mp3" };

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = rate;
    info.format = format.sndfileFormat;
    // By now the caller's format is already overwritten, so after a Problem from here it holds the
    // refused format; earlier refusals leave it untouched.
    if (! sf_format_check (&info))
        return Problem { format.name + " cannot be written at " + juce::String (rate) + " Hz" };

    return std::nullopt;
}

bool isOpusRate (int rate)
{
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

bool isMp3Rate (int rate)
{
    // Only exact matches pass: 96000 is refused, not rounded to a listed rate.
    for (auto r : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
        if (rate == r)
            return true;
    return false;
}
} // namespace audio_files
