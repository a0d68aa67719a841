#pragma once

#include "AudioSource.h"
#include "CommandLine.h"

#include <atomic>
#include <thread>

// Decodes a source (the run's input file, or its layers) ahead of the audio
// thread, on a thread of its own, into a lock-free FIFO of a few seconds. The
// audio thread only takes whole blocks from it; when a block is not there
// yet, it waits for nothing.
class InputFeeder
{
public:
    // Takes over the run's opened input, already at the run's start.
    explicit InputFeeder (command_line::Run& run, double secondsAhead = 2.0);
    // A source already at the run's start, read at `rate`.
    InputFeeder (std::unique_ptr<audio_files::Source> source, double rate, double secondsAhead = 2.0);
    ~InputFeeder();

    // Starts decoding and returns once the FIFO is full, decoding failed, or
    // `stop` is set.
    void start (const std::atomic<bool>& stop);

    // Audio thread: n frames into left and right, or false (taking nothing)
    // when fewer are ready. No allocation, lock or wait.
    bool pull (float* left, float* right, int n);
    int framesReady() const;

    // A file can be sought; a stream (a pipe) cannot.
    bool canSeek() const;

    // Stops decoding, moves the source to `frame` and starts again. Only
    // while the audio thread is not pulling.
    std::optional<audio_files::Problem> restartAt (juce::int64 frame, const std::atomic<bool>& stop);

    // Why decoding stopped, once it has (a file that cannot be read on).
    std::optional<audio_files::Problem> problem() const;

private:
    // Everything the decoding thread touches: shared with it, so a thread
    // left blocked on a silent pipe as the program ends touches nothing freed.
    struct State;
    bool stopDecoding (int waitMilliseconds);

    std::shared_ptr<State> state;
    std::thread thread;
};

// A run's input and layers, each fed by a feeder of its own (none where the
// run has neither).
struct Feeders
{
    std::unique_ptr<InputFeeder> input, layers;

    // Takes over the run's input and layers, already at its start, and
    // starts them both.
    static Feeders start (command_line::Run& run, const std::atomic<bool>& stop);

    std::optional<audio_files::Problem> restartAt (juce::int64 frame, const std::atomic<bool>& stop);
    // Why one stopped, once what it decoded before has been played.
    std::optional<audio_files::Problem> problem() const;
    bool canSeek() const;
};
