#include "InputFeeder.h"

#include <chrono>

InputFeeder::InputFeeder (command_line::Run& r, double secondsAhead)
    : run (r)
    , input (std::move (r.input))
    , fifo (std::max (2 * audio_files::Input::readBlock, (int) (secondsAhead * r.rate)))
    , left ((size_t) fifo.getTotalSize())
    , right ((size_t) fifo.getTotalSize())
{
}

InputFeeder::~InputFeeder()
{
    stopDecoding();
}

void InputFeeder::start()
{
    stopFlag = false;
    thread = std::thread ([this] { decode(); });

    // Full is a whole number of read blocks short of the FIFO's size.
    const auto full = fifo.getTotalSize() - 1 - (fifo.getTotalSize() - 1) % audio_files::Input::readBlock;
    while (! failed.load() && fifo.getNumReady() < full)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

void InputFeeder::stopDecoding()
{
    stopFlag = true;
    if (thread.joinable())
        thread.join();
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
            return;
        }
        const auto scope = fifo.write (block);
        std::copy_n (l.data(), scope.blockSize1, left.data() + scope.startIndex1);
        std::copy_n (r.data(), scope.blockSize1, right.data() + scope.startIndex1);
        std::copy_n (l.data() + scope.blockSize1, scope.blockSize2, left.data() + scope.startIndex2);
        std::copy_n (r.data() + scope.blockSize1, scope.blockSize2, right.data() + scope.startIndex2);
    }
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

std::optional<audio_files::Problem> InputFeeder::restartAt (juce::int64 frame)
{
    stopDecoding();
    fifo.reset();
    failed = false;
    std::atomic<bool> never { false };
    if (auto problem = command_line::reopenInput (run, frame, input, never))
    {
        failure = problem;
        failed = true;
        return problem;
    }
    start();
    return std::nullopt;
}

std::optional<audio_files::Problem> InputFeeder::problem() const
{
    if (failed.load())
        return failure;
    return std::nullopt;
}
