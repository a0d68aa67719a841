#pragma once

#include "CommandLine.h"
#include "Renderer.h"

#include <atomic>
#include <functional>

// A run written to an audio file, as orvantel-render writes it: the rate its
// format takes, the format its extension and bit depth ask for, the tags,
// and the file under its name only once whole. The desktop program's export
// is this same call, so the two write the same bytes.
namespace file_export
{
// Pure tones show a lossy encoder's artefacts plainly: its quality is set
// high unless asked otherwise (8 of 10).
constexpr double defaultQuality = 0.8;

struct Request
{
    juce::File output;
    int bits = 0;                    // 0: the format's default
    double quality = defaultQuality; // 0 to 1: .ogg, .opus, .mp3
    juce::String title;              // the sequence's when empty
    bool replace = false;
    juce::File automationLog;
};

// The file about to be written: its format and rate settled, the output
// open under a temporary name.
struct Prepared
{
    renderer::Job job;
    std::unique_ptr<audio_files::Output> output;
    juce::String formatName;
    double rate = 0.0;
    juce::int64 frames = 0; // to write
};

struct Written
{
    renderer::Result result;
    juce::String formatName;
    double rate = 0.0;
    bool stopped = false; // by `stop`: nothing was left behind
};

// Settles the run's rate and length and opens the output. Throws
// command_line::Failure: with exit status 2 where the request cannot be had
// (a format, bit depth or rate), else 1; no file is left behind.
Prepared prepare (command_line::Run& run, const command_line::RunOptions& options, const Request& request);

// Renders it and gives the file its name, or leaves nothing when stopped
// or failing (Failure).
Written write (Prepared& prepared, command_line::Run& run, const renderer::Progress& progress, const std::atomic<bool>& stop);

// Both, for a program on one thread. `starting` hears the frames to write
// and the rate before any is written.
Written write (command_line::Run& run, const command_line::RunOptions& options, const Request& request,
               const std::function<void (juce::int64 frames, double rate)>& starting, const renderer::Progress& progress,
               const std::atomic<bool>& stop);
} // namespace file_export
