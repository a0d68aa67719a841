#include "Renderer.h"

#include "TeskelAudioProcessor.h"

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
constexpr int chunkFrames = 4096;

std::array<juce::RangedAudioParameter*, sequence::parameterIds.size()> parametersOf (juce::AudioProcessor& processor)
{
    std::array<juce::RangedAudioParameter*, sequence::parameterIds.size()> found {};
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (const auto index = sequence::indexOf (ranged->paramID); index >= 0)
                found[(size_t) index] = ranged;
    return found;
}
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

    TeskelAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, job.sampleRate, blockSize);
    processor.prepareToPlay (job.sampleRate, blockSize);
    const auto parameters = parametersOf (processor);

    const sequence::Automation automation (*job.sequence, job.startValues, job.sampleRate, job.frames);
    std::array<float, sequence::laneIds.size()> lastSet {};
    lastSet.fill (std::nanf (""));

    std::optional<noise::Bed> bed;
    if (job.noise)
        bed.emplace (*job.noise, job.sampleRate, job.seed);
    float noiseRms = 0.0f;

    std::unique_ptr<juce::FileOutputStream> log;
    if (job.automationLog != juce::File())
    {
        job.automationLog.deleteFile();
        log = std::make_unique<juce::FileOutputStream> (job.automationLog);
    }

    juce::AudioBuffer<float> chunk (2, chunkFrames);
    juce::MidiBuffer midi;

    for (juce::int64 chunkStart = 0; chunkStart < job.frames; chunkStart += chunkFrames)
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
            const auto frame = chunkStart + offset;
            auto nextChange = std::numeric_limits<juce::int64>::max();

            // Only values that change are set, as a host sends automation.
            for (size_t p = 0; p < lastSet.size(); ++p)
            {
                if (p == sequence::noiseLane && ! bed)
                    continue;
                nextChange = std::min (nextChange, automation.nextChangeAfter (p, frame));
                const auto value = automation.valueAt (p, frame);
                if (value == lastSet[p])
                    continue;

                if (p == sequence::noiseLane)
                {
                    noiseRms = value <= sequence::noiseLaneFloor ? 0.0f : std::pow (10.0f, value / 20.0f);
                    lastSet[p] = value;
                    if (log != nullptr)
                        *log << juce::String (frame) << " noise " << juce::String::formatted ("%.9g", (double) value) << " dB\n";
                    continue;
                }

                const auto normalised = parameters[p]->convertTo0to1 (value);
                parameters[p]->setValueNotifyingHost (normalised);
                lastSet[p] = value;

                if (log != nullptr)
                    *log << juce::String (frame) << " " << sequence::parameterIds[p] << " " << juce::String::formatted ("%.9g", (double) normalised) << "\n";
            }

            // Blocks in which no value changes are one call: the processor's
            // output does not depend on how its input is cut into blocks.
            const auto unchanged = std::min<juce::int64> (nextChange - frame, chunkLength - offset);
            const auto n = (int) std::min<juce::int64> ((unchanged + blockSize - 1) / blockSize * blockSize, chunkLength - offset);
            if (bed)
                bed->addTo (left + offset, right + offset, n, noiseRms);
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, offset, n);
            processor.processBlock (block, midi);
            offset += n;
        }

        measure (chunk, chunkLength, result);

        if ((result.problem = job.output->write (left, right, chunkLength)))
            break;

        result.frames += chunkLength;
        if (progress)
            progress (result.frames);
    }

    processor.releaseResources();
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.encoderSeconds = job.output->secondsInEncoder();
    return result;
}
} // namespace renderer
