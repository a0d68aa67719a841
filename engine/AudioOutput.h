#pragma once

#include "CheckedFile.h"
#include "Dither.h"
#include "OutputFormat.h"

#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// The output file, whose format follows its extension. It is written under a
// temporary name in its own folder and only takes its real name once
// complete, so a file under the final name is always a whole render.
namespace audio_files
{
// What the file says about itself, in its tags (FLAC, Ogg and Opus
// comments, MP3's ID3, WAV's INFO chunk), and how hard a lossy encoder works.
struct Tags
{
    juce::String title, description;
};

class Output
{
public:
    ~Output(); // an unfinished output leaves nothing behind

    // 16-bit samples are made here with TPDF dither (from `seed`) and
    // rounding, 24-bit ones rounded: no DC offset, no truncation spurs.
    // `quality`: 0 to 1, for Ogg Vorbis, Opus and MP3.
    static std::optional<Problem> create (const juce::File& file, const OutputFormat& format, double sampleRate, bool replace,
                                          juce::uint32 seed, const Tags& tags, double quality, std::unique_ptr<Output>& created);

    // Writes n frames of each channel; the reason when the file cannot take
    // them (a full disk, most often).
    std::optional<Problem> write (const float* left, const float* right, int n);

    // Completes the file, makes sure every byte reached the disk, and gives
    // it its name.
    std::optional<Problem> finish();

    // Only the temporary file, removed (interruption: no file is left).
    void abandon();

    double secondsInEncoder() const { return encoderSeconds; }

private:
    std::optional<Problem> failure (const juce::String& what) const;

    sf_private_tag* handle = nullptr;
    CheckedFile stream;
    juce::File target, temporary;
    bool replace = false, rf64 = false;
    std::vector<float> interleaved;
    std::optional<Quantiser> quantiser; // 16 and 24 bits: the samples are made here
    std::vector<std::int16_t> shorts;
    std::vector<int> integers;
    double encoderSeconds = 0.0;
};
} // namespace audio_files
