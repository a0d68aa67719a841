#include "InputFeeder.h"

#include <chrono>
#include <limits>

InputFeeder::InputFeeder (command_line::Run& run, double secondsAhead)
    : input (std::move (run.input))
    , fifo (std::max (2 * audio_files::Input::readBlock, (int) (secondsAhead * run.rate)))
    , left ((size_t) fifo.getTotalSize())
    , right ((size_t) fifo.getTotalSize())
{
}

InputFeeder::~InputFeeder()
{
    // A decoder blocked reading a pipe that stays silent cannot be stopped:
    // it is left behind, with the input it reads, as the program ends.
    if (! stopDecoding (500))
    {
        thread.detach();
        [[maybe_unused]] auto* abandoned = input.release();
    }
}

void InputFeeder::start (const std::atomic<bool>& stop)
{
    stopFlag = false;
    decoding = true;
    thread = std::thread ([this] { decode(); });

    // Full is a whole number of read blocks short of the FIFO's size.
    const auto full = fifo.getTotalSize() - 1 - (fifo.getTotalSize() - 1) % audio_files::Input::readBlock;
    while (! failed.load() && ! stop.load() && fifo.getNumReady() < full)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

bool InputFeeder::stopDecoding (int waitMilliseconds)
{
    stopFlag = true;
    for (int waited = 0; decoding.load() && waited < waitMilliseconds; waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (decoding.load())
        return false;
    if (thread.joinable())
        thread.join();
    return true;
}

void InputFeeder::decode()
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
            failed = true;
            break;
        }
        if (stopFlag.load())
            break; // what was read after the stop is not the input's
        const auto scope = fifo.write (block);
        std::copy_n (l.data(), scope.blockSize1, left.data() + scope.startIndex1);
        std::copy_n (r.data(), scope.blockSize1, right.data() + scope.startIndex1);
        std::copy_n (l.data() + scope.blockSize1, scope.blockSize2, left.data() + scope.startIndex2);
        std::copy_n (r.data() + scope.blockSize1, scope.blockSize2, right.data() + scope.startIndex2);
    }
    decoding = false;
}

bool InputFeeder::pull (float* l, float* r, int n)
{
    if (fifo.getNumReady() < n)
        return false;
    const auto scope = fifo.read (n);
    std::copy_n (left.data() + scope.startIndex1, scope.blockSize1, l);
    std::copy_n (right.data() + scope.startIndex1, scope.blockSize1, r);
    std::copy_n (left.data() + scope.startIndex2, scope.blockSize2, l + scope.blockSize1);
    std::copy_n (right.data() + scope.startIndex2, scope.blockSize2, r + scope.blockSize1);
    return true;
}

std::optional<audio_files::Problem> InputFeeder::restartAt (juce::int64 frame, const std::atomic<bool>& stop)
{
    stopDecoding (std::numeric_limits<int>::max()); // a file: the decoder finishes its block
    fifo.reset();
    if (auto problem = input->seekTo (frame, stop))
    {
        failure = problem;
        failed = true;
        return problem;
    }
    start (stop);
    return std::nullopt;
}

std::optional<audio_files::Problem> InputFeeder::problem() const
{
    if (failed.load())
        return failure;
    return std::nullopt;
}
