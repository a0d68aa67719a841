#pragma once

#include "CommandLine.h"

#include <atomic>
#include <thread>

// Decodes the run's input file ahead of the audio thread, on a thread of its
// own, into a lock-free FIFO of a few seconds. The audio thread only takes
// whole blocks from it; when a block is not there yet, it waits for nothing.
class InputFeeder
{
public:
    // Takes over the run's opened input, already at the run's start.
    explicit InputFeeder (command_line::Run& run, double secondsAhead = 2.0);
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

    // Stops decoding, moves the input to `frame` (opening the file again if
    // its decoder cannot seek any more) and starts again. Only while the
    // audio thread is not pulling.
    std::optional<audio_files::Problem> restartAt (juce::int64 frame, const std::atomic<bool>& stop);

    // Why decoding stopped, once it has (a file that cannot be read on).
    std::optional<audio_files::Problem> problem() const;

private:
    // Everything the decoding thread touches: shared with it, so a thread
    // left blocked on a silent pipe as the program ends touches nothing freed.
    struct State;
    bool stopDecoding (int waitMilliseconds);

    std::shared_ptr<State> state;
    juce::File file;
    bool loop = false;
    double rate = 0.0;
    std::thread thread;
};
