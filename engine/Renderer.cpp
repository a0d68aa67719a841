#include "Renderer.h"

#include "WideVectors.h"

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
// Frames read from the input and made at a time, as the player does.
constexpr int readFrames = audio_files::Input::readBlock;
// Frames handed to the writer at a time: few calls, so that on one core the
// two threads seldom take turns, and little memory.
constexpr int chunkFrames = 4 * readFrames;

// The peak and the samples held at the limit. A float's magnitude, as the
// bits of its absolute value, orders as an integer does, which lets the
// compiler do the whole run in vector registers; as a signed one, which
// vectors compare without AVX, and counted in 32 bits, which they add
// without widening (a chunk is far fewer than 2^31 samples).
WIDE_VECTORS
void measure (const juce::AudioBuffer<float>& chunk, int n, Result& result)
{
    std::int32_t peakBits = 0;
    constexpr std::int32_t one = 0x3f800000; // 1.0f

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* samples = chunk.getReadPointer (ch);
        std::int32_t atLimit = 0;
        for (int i = 0; i < n; ++i)
        {
            std::int32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            bits &= 0x7fffffff;
            peakBits = std::max (peakBits, bits);
            atLimit += bits >= one ? 1 : 0;
        }
        result.clipped += atLimit;
    }

    float peak;
    std::memcpy (&peak, &peakBits, sizeof (peak));
    result.peak = std::max (result.peak, peak);
}
} // namespace

// The chunks between the engine and the writer, filled in turn. The engine
// fills one while the writer encodes and writes another, so on a machine
// with two cores the encoder costs the render no time. Each side, once it
// has to wait, waits for half the queue, so that on one core the two take
// turns seldom.
class ChunkQueue
{
public:
    static constexpr int depth = 8;

    juce::AudioBuffer<float>& chunk (int index) { return chunks[(size_t) (index % depth)]; }
    int length (int index) const { return lengths[(size_t) (index % depth)]; }

    // The engine: waits for a free chunk (false when the writer has stopped).
    bool waitForSpace (int index)
    {
        std::unique_lock lock (mutex);
        if (index - written >= depth && ! writerStopped)
        {
            engineWaits = index - depth / 2;
            engineMayGo.wait (lock, [&]
                              { return written >= engineWaits || writerStopped; });
            engineWaits = -1;
        }
        return ! writerStopped;
    }

    void filled (int index, int n)
    {
        lengths[(size_t) (index % depth)] = n;
        const std::lock_guard lock (mutex);
        produced = index + 1;
        if (writerWaits >= 0 && produced >= writerWaits)
            writerMayGo.notify_one();
    }

    void finished()
    {
        const std::lock_guard lock (mutex);
        done = true;
        writerMayGo.notify_one();
    }

    // The writer: waits for a filled chunk (false when there are no more).
    bool waitForChunk (int index)
    {
        std::unique_lock lock (mutex);
        if (index >= produced && ! done)
        {
            writerWaits = index + depth / 2;
            writerMayGo.wait (lock, [&]
                              { return produced >= writerWaits || done; });
            writerWaits = -1;
        }
        return index < produced;
    }

    void emptied (int index, bool stop)
    {
        const std::lock_guard lock (mutex);
        written = index + 1;
        writerStopped = writerStopped || stop;
        if (engineWaits >= 0 && (written >= engineWaits || writerStopped))
            engineMayGo.notify_one();
    }

private:
    std::array<juce::AudioBuffer<float>, depth> chunks = []
    {
        std::array<juce::AudioBuffer<float>, depth> made;
        for (auto& c : made)
            c.setSize (2, chunkFrames);
        return made;
    }();
    std::array<int, depth> lengths {};
    std::mutex mutex;
    std::condition_variable engineMayGo, writerMayGo;
    int produced = 0, written = 0;
    int engineWaits = -1, writerWaits = -1; // the count each waits for
    bool done = false, writerStopped = false;
};

Result render (const Job& job, const Progress& progress, const std::atomic<bool>& stop)
{
    Result result;
    const auto started = std::chrono::steady_clock::now();

    std::unique_ptr<Engine> ownEngine;
    if (job.engine == nullptr)
        ownEngine = std::make_unique<Engine> (*job.sequence, job.startValues, job.sampleRate, job.frames, job.noise, job.seed, job.fadeSeconds, job.cues);
    auto& engine = job.engine != nullptr ? *job.engine : *ownEngine;
    engine.renderOffline();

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
                                // In the pieces the engine made, as the quantiser
                                // leaves a piece of nothing but zeros undithered.
                                for (int part = 0; part < n && ! writeProblem; part += readFrames)
                                {
                                    const auto length = std::min (readFrames, n - part);
                                    writeProblem = job.output->write (chunk.getReadPointer (0, part), chunk.getReadPointer (1, part), length);
                                    if (! writeProblem)
                                        framesWritten += length;
                                }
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

    std::vector<float> layersLeft (job.layers != nullptr ? (size_t) readFrames : 0), layersRight (layersLeft.size());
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

        for (int part = 0; part < chunkLength; part += readFrames)
        {
            const auto partStart = chunkStart + part;
            const auto partLength = std::min (readFrames, chunkLength - part);
            auto* left = chunk.getWritePointer (0, part);
            auto* right = chunk.getWritePointer (1, part);

            if (job.input == nullptr)
                std::fill_n (left, partLength, 0.0f), std::fill_n (right, partLength, 0.0f);
            else if ((result.problem = job.input->read (left, right, partLength, stop)))
                break;
            if (job.layers != nullptr && (result.problem = job.layers->read (layersLeft.data(), layersRight.data(), partLength, stop)))
                break;

            for (int offset = 0; offset < partLength;)
            {
                const auto n = engine.setValuesAt (partStart + offset, partLength - offset);
                if (job.layers != nullptr)
                    engine.process (left + offset, right + offset, n, layersLeft.data() + offset, layersRight.data() + offset);
                else
                    engine.process (left + offset, right + offset, n);
                offset += n;
            }
        }
        if (result.problem)
            break;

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
