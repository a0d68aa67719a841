#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// Audio files through libsndfile: the input a render lays its tones over,
// and the output, whose format follows its extension. The output is written
// under a temporary name in its own folder and only takes its real name once
// complete, so a file under the final name is always a whole render.
namespace audio_files
{
struct Problem
{
    juce::String message;
};

// Stereo input, in blocks: a mono file is played to both ears; a file that
// runs out repeats when looping, and is silence after its end otherwise.
class Input
{
public:
    ~Input();

    static std::optional<Problem> open (const juce::File& file, bool loop, std::unique_ptr<Input>& opened);

    double sampleRate() const { return rate; }
    juce::int64 lengthInFrames() const { return frames; }

    // Fills left and right with the next n frames.
    void read (float* left, float* right, int n);

private:
    sf_private_tag* handle = nullptr;
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
    bool loop = false, ended = false;
    std::vector<float> interleaved;
};

struct OutputFormat
{
    int sndfileFormat = 0;
    juce::String name; // as the summary shows it
};

// The format for an output file's extension and the bits asked for (0: the
// format's usual depth), or what is wrong with the request.
std::optional<Problem> formatFor (const juce::File& file, int bits, double sampleRate, OutputFormat& format);

class Output
{
public:
    ~Output(); // an unfinished output leaves nothing behind

    static std::optional<Problem> create (const juce::File& file, const OutputFormat& format, double sampleRate, bool replace,
                                          std::unique_ptr<Output>& created);

    // Writes n frames of each channel; false with the reason when the file
    // cannot take them (a full disk, most often).
    std::optional<Problem> write (const float* left, const float* right, int n);

    // Completes the file and gives it its name.
    std::optional<Problem> finish();

    // Only the temporary file, removed (interruption: no file is left).
    void abandon();

    double secondsInEncoder() const { return encoderSeconds; }

private:
    sf_private_tag* handle = nullptr;
    juce::File target, temporary;
    bool replace = false;
    std::vector<float> interleaved;
    double encoderSeconds = 0.0;
};
} // namespace audio_files
