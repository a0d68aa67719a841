#include "Renderer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace renderer
{
namespace
{
// Frames handed to the encoder at a time: few calls, little memory.
constexpr int chunkFrames = audio_files::Input::readBlock;

// The peak and the samples held at the limit. A float's magnitude, as the
// bits of its absolute value, orders as an unsigned integer does, which lets
// the compiler do the whole run in vector registers.
void measure (const juce::AudioBuffer<float>& chunk, int n, Result& result)
{
    std::uint32_t peakBits = 0;
    juce::int64 atLimit = 0;
    constexpr std::uint32_t one = 0x3f800000; // 1.0f

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* samples = chunk.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            bits &= 0x7fffffffu;
            peakBits = std::max (peakBits, bits);
            atLimit += bits >= one ? 1 : 0;
        }
    }

    float peak;
    std::memcpy (&peak, &peakBits, sizeof (peak));
    result.peak = std::max (result.peak, peak);
    result.clipped += atLimit;
}
} // namespace

// The chunks between the engine and the writer: a few, filled in turn. The
// engine fills one while the writer encodes and writes another, so on a
// machine with two cores the encoder costs the render no time; on one core
// the two take turns.
class ChunkQueue
{
public:
    static constexpr int depth = 4;

    juce::AudioBuffer<float>& chunk (int index) { return chunks[(size_t) (index % depth)]; }
    int length (int index) const { return lengths[(size_t) (index % depth)]; }

    // The engine: waits for a free chunk (false when the writer has stopped).
    bool waitForSpace (int index)
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [&]
                      { return index - written < depth || writerStopped; });
        return ! writerStopped;
    }

    void filled (int index, int n)
    {
        lengths[(size_t) (index % depth)] = n;
        const std::lock_guard lock (mutex);
        produced = index + 1;
        changed.notify_all();
    }

    void finished()
    {
        const std::lock_guard lock (mutex);
        done = true;
        changed.notify_all();
    }

    // The writer: waits for a filled chunk (false when there are no more).
    bool waitForChunk (int index)
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [&]
                      { return index < produced || done; });
        return index < produced;
    }

    void emptied (int index, bool stop)
    {
        const std::lock_guard lock (mutex);
        written = index + 1;
        writerStopped = writerStopped || stop;
        changed.notify_all();
    }

private:
    std::array<juce::AudioBuffer<float>, depth> chunks { { { 2, chunkFrames }, { 2, chunkFrames }, { 2, chunkFrames }, { 2, chunkFrames } } };
    std::array<int, depth> lengths {};
    std::mutex mutex;
    std::condition_variable changed;
    int produced = 0, written = 0;
    bool done = false, writerStopped = false;
};

Result render (const Job& job, const Progress& progress, const std::atomic<bool>& stop)
{
    Result result;
    const auto started = std::chrono::steady_clock::now();

    std::unique_ptr<Engine> ownEngine;
    if (job.engine == nullptr)
        ownEngine = std::make_unique<Engine> (*job.sequence, job.startValues, job.sampleRate, job.frames, job.noise, job.seed, job.fadeSeconds);
    auto& engine = job.engine != nullptr ? *job.engine : *ownEngine;

    std::unique_ptr<juce::FileOutputStream> log;
    if (job.automationLog != juce::File())
    {
        job.automationLog.deleteFile();
        log = std::make_unique<juce::FileOutputStream> (job.automationLog);
        engine.logTo (log.get());
    }

    ChunkQueue queue;
    std::optional<audio_files::Problem> writeProblem;
    juce::int64 framesWritten = 0;
    std::thread writer ([&]
                        {
                            for (int index = 0; queue.waitForChunk (index); ++index)
                            {
                                auto& chunk = queue.chunk (index);
                                const auto n = queue.length (index);
                                writeProblem = job.output->write (chunk.getReadPointer (0), chunk.getReadPointer (1), n);
                                if (! writeProblem)
                                    framesWritten += n;
                                queue.emptied (index, writeProblem.has_value());
                                if (writeProblem)
                                    return;
                            } });
    // Whatever ends the loop, the writer is told and waited for.
    struct Join
    {
        ChunkQueue& queue;
        std::thread& thread;
        void now()
        {
            if (thread.joinable())
                queue.finished(), thread.join();
        }
        ~Join() { now(); }
    } join { queue, writer };

    int index = 0;
    juce::int64 framesMade = 0;
    for (auto chunkStart = job.firstFrame; chunkStart < job.frames; chunkStart += chunkFrames, ++index)
    {
        if (stop.load())
        {
            result.interrupted = true;
            break;
        }
        if (! queue.waitForSpace (index))
            break; // the writer failed

        const auto chunkLength = (int) std::min ((juce::int64) chunkFrames, job.frames - chunkStart);
        auto& chunk = queue.chunk (index);
        auto* left = chunk.getWritePointer (0);
        auto* right = chunk.getWritePointer (1);

        if (job.input == nullptr)
            chunk.clear();
        else if ((result.problem = job.input->read (left, right, chunkLength, stop)))
            break;

        for (int offset = 0; offset < chunkLength;)
        {
            const auto n = engine.setValuesAt (chunkStart + offset, chunkLength - offset);
            engine.process (left + offset, right + offset, n);
            offset += n;
        }

        measure (chunk, chunkLength, result);
        queue.filled (index, chunkLength);

        framesMade += chunkLength;
        if (progress)
            progress (framesMade);
    }

    join.now();
    result.frames = framesWritten;
    if (! result.problem)
        result.problem = writeProblem;

    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.encoderSeconds = job.output->secondsInEncoder();
    return result;
}
} // namespace renderer
