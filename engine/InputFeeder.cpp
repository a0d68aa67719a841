/*
 * Keeps decoded audio ready in a ring buffer, with one thread writing whole read blocks and one
 * reader taking what it needs. The two meet only in the shared state: the FIFO's indices and a few
 * atomic flags. Moving to another frame means stopping and joining the decoder, emptying the ring,
 * moving the source and starting afresh, in that order. A decoding failure ends the thread but
 * leaves the audio before it to be pulled.
 */
#include "InputFeeder.h"

#include <chrono>
#include <limits>

struct InputFeeder::State
{
    State (std::unique_ptr<audio_files::Source> opened, int size)
        : input (std::move (opened)), fifo (size), left ((size_t) size), right ((size_t) size)
    {
    }

    void decode();

    std::unique_ptr<audio_files::Source> input;
    // Only hands out indices; the samples are in the two vectors, which must be of its size.
    juce::AbstractFifo fifo;
    std::vector<float> left, right;
    std::atomic<bool> stopFlag { false }, decoding { false }, failed { false };
    std::optional<audio_files::Problem> failure; // written before `failed` is set
};

InputFeeder::InputFeeder (command_line::Run& run, double secondsAhead)
    : InputFeeder (std::make_unique<audio_files::FileSource> (std::move (run.input), run.inputFile.value_or (juce::File()), run.loop, run.rate), run.rate, secondsAhead)
{
}

// At least two read blocks, because the FIFO holds one frame less than its size and the decoder
// writes whole blocks only.
InputFeeder::InputFeeder (std::unique_ptr<audio_files::Source> source, double rate, double secondsAhead)
    : state (std::make_shared<State> (std::move (source), std::max (2 * audio_files::Input::readBlock, (int) (secondsAhead * rate))))
{
}

InputFeeder::~InputFeeder()
{
    // A decoder blocked reading a pipe that stays silent cannot be stopped:
    // it is left behind, holding its own state, as the program ends.
    if (! stopDecoding (500))
        thread.detach();
}

// Any earlier thread must have been joined first: assigning over a joinable std::thread ends the
// program.
void InputFeeder::start (const std::atomic<bool>& stop)
{
    state->stopFlag = false;
    // Set before the thread exists, so a stop that follows at once cannot take it for finished.
    state->decoding = true;
    thread = std::thread ([s = state] { s->decode(); });

    // Full is a whole number of read blocks short of the FIFO's size.
    const auto size = state->fifo.getTotalSize();
    // With blocks of 1000 and a size of 96000 this is 95000: 999 frames are then free, the decoder
    // waits for room, and a wait for more would not end.
    const auto full = size - 1 - (size - 1) % audio_files::Input::readBlock;
    while (! state->failed.load() && ! stop.load() && state->fifo.getNumReady() < full)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

// Polls the flag because a join has no time limit. True means that no decoder runs, also when none
// was started; false leaves the thread joinable.
bool InputFeeder::stopDecoding (int waitMilliseconds)
{
    state->stopFlag = true;
    for (int waited = 0; state->decoding.load() && waited < waitMilliseconds; waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (state->decoding.load())
        return false;
    if (thread.joinable())
        thread.join();
    return true;
}

void InputFeeder::State::decode()
{
    // Blocks of the same size as the renderer reads, from the same frame, so
    // a resampled or looped input comes out the same.
    constexpr int block = audio_files::Input::readBlock;
    std::vector<float> l ((size_t) block), r ((size_t) block);

    while (! stopFlag.load())
    {
        if (fifo.getFreeSpace() < block)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }
        if (auto problem = input->read (l.data(), r.data(), block, stopFlag))
        {
            failure = problem;
            // Set after the problem is stored, since readers look at the problem only once they
            // see this flag.
            failed = true;
            break;
        }
        if (stopFlag.load())
            break; // what was read after the stop is not the input's
        // The write counts only when this scope ends, after the copies. At the ring's end it
        // splits in two: in a ring of 88200, a block of 1000 written at 88000 puts 200 frames
        // there and 800 at the start.
        const auto scope = fifo.write (block);
        std::copy_n (l.data(), scope.blockSize1, left.data() + scope.startIndex1);
        std::copy_n (r.data(), scope.blockSize1, right.data() + scope.startIndex1);
        std::copy_n (l.data() + scope.blockSize1, scope.blockSize2, left.data() + scope.startIndex2);
        std::copy_n (r.data() + scope.blockSize1, scope.blockSize2, right.data() + scope.startIndex2);
    }
    // The thread's last act, on each way out of the loop, so a join after it is brief.
    decoding = false;
}

bool InputFeeder::pull (float* l, float* r, int n)
{
    auto& s = *state;
    // Only this side takes frames out, so the count can only grow before the read below, which
    // then gets all n.
    if (s.fifo.getNumReady() < n)
        return false;
    const auto scope = s.fifo.read (n);
    std::copy_n (s.left.data() + scope.startIndex1, scope.blockSize1, l);
    std::copy_n (s.right.data() + scope.startIndex1, scope.blockSize1, r);
    std::copy_n (s.left.data() + scope.startIndex2, scope.blockSize2, l + scope.blockSize1);
    std::copy_n (s.right.data() + scope.startIndex2, scope.blockSize2, r + scope.blockSize1);
    return true;
}

int InputFeeder::framesReady() const
{
    return state->fifo.getNumReady();
}

bool InputFeeder::canSeek() const
{
    return state->input->canSeek();
}

std::optional<audio_files::Problem> InputFeeder::restartAt (juce::int64 frame, const std::atomic<bool>& stop)
{
    // Has to come first: the source and the FIFO's reset both need the decoder gone.
    stopDecoding (std::numeric_limits<int>::max()); // a file: the decoder finishes its block
    state->fifo.reset();
    state->failed = false;
    state->failure.reset();

    if (auto problem = state->input->moveTo (frame, stop))
    {
        // Kept as well as returned, so problem() goes on reporting it; no decoder is running then.
        state->failure = problem;
        state->failed = true;
        return problem;
    }
    start (stop);
    return std::nullopt;
}

std::optional<audio_files::Problem> InputFeeder::problem() const
{
    if (state->failed.load())
        return state->failure;
    return std::nullopt;
}

Feeders Feeders::start (command_line::Run& run, const std::atomic<bool>& stop)
{
    Feeders feeders;
    if (run.input != nullptr)
        feeders.input = std::make_unique<InputFeeder> (run);
    if (run.layers != nullptr)
        feeders.layers = std::make_unique<InputFeeder> (std::move (run.layers), run.rate);
    // One after the other: each start waits for its own FIFO to fill before the next begins.
    for (auto* feeder : { feeders.input.get(), feeders.layers.get() })
        if (feeder != nullptr)
            feeder->start (stop);
    return feeders;
}

std::optional<audio_files::Problem> Feeders::restartAt (juce::int64 frame, const std::atomic<bool>& stop)
{
    for (auto* feeder : { input.get(), layers.get() })
        if (feeder != nullptr)
            if (auto problem = feeder->restartAt (frame, stop))
                return problem;
    return std::nullopt;
}

std::optional<audio_files::Problem> Feeders::problem() const
{
    // A failure is held back while a whole block is left: with 640 frames ready, ten more blocks
    // of 64 are pulled before it shows.
    for (auto* feeder : { input.get(), layers.get() })
        if (feeder != nullptr && feeder->framesReady() < renderer::blockSize)
            if (auto problem = feeder->problem())
                return problem;
    return std::nullopt;
}

bool Feeders::canSeek() const
{
    // The input alone decides, and a run without one counts as seekable.
    return input == nullptr || input->canSeek();
}
