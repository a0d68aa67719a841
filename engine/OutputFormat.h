#pragma once

#include "AudioProblem.h"

#include <optional>

// The output file's format, from its extension: WAV (RF64 past 4 GiB),
// FLAC, Ogg Vorbis, Opus or MP3, each at the rates it takes.
namespace audio_files
{
struct OutputFormat
{
    int sndfileFormat = 0;
    juce::String name; // as the summary shows it
};

bool isOpusRate (int rate);
bool isMp3Rate (int rate);

// The format for an output file's extension, the bits asked for (0: the
// format's usual depth) and the length, or what is wrong with the request.
std::optional<Problem> formatFor (const juce::File& file, int bits, double sampleRate, juce::int64 frames, OutputFormat& format);
} // namespace audio_files
