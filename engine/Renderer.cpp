#include "Renderer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

    juce::AudioBuffer<float> chunk (2, chunkFrames);

    for (auto chunkStart = job.firstFrame; chunkStart < job.frames; chunkStart += chunkFrames)
    {
        if (stop.load())
        {
            result.interrupted = true;
            break;
        }

        const auto chunkLength = (int) std::min ((juce::int64) chunkFrames, job.frames - chunkStart);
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

        if ((result.problem = job.output->write (left, right, chunkLength)))
            break;

        result.frames += chunkLength;
        if (progress)
            progress (result.frames);
    }

    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.encoderSeconds = job.output->secondsInEncoder();
    return result;
}
} // namespace renderer
