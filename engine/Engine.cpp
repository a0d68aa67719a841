#include "Engine.h"

#include "TeskelAudioProcessor.h"

#include <cmath>
#include <limits>

namespace renderer
{
Engine::Engine (const sequence::Sequence& sequence, const Values& startValues, double sampleRate, juce::int64 length,
                std::optional<noise::Colour> noise, juce::uint32 seed, double fadeSeconds, std::shared_ptr<const soundtrack::Cues> soundCues)
    : processor (std::make_unique<TeskelAudioProcessor>())
    , automation (sequence, startValues, sampleRate, length)
    , voices (sequence.voices, sampleRate, length, seed)
    , cues (std::move (soundCues))
    , end (length)
    , edgeFade (fadeSeconds > 0.0 ? std::max<juce::int64> (1, (juce::int64) std::llround (fadeSeconds * sampleRate)) : 0)
{
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (const auto index = sequence::indexOf (ranged->paramID); index >= 0)
                parameters[(size_t) index] = ranged;

    lastSet.fill (std::nanf (""));
    if (cues != nullptr && ! cues->ducking().empty())
        voices.duckUnder (&cues->ducking());
    if (noise)
        bed.emplace (*noise, sampleRate, seed);
}

Engine::~Engine()
{
    processor->releaseResources();
}

void Engine::renderOffline()
{
    processor->letPhasesWait();
}

int Engine::setValuesAt (juce::int64 frame, int most)
{
    position = frame;
    if (! origin)
        origin = frame;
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
        lastSet[p] = value;

        if (p == sequence::noiseLane)
        {
            noiseRms = noiseGain = value <= sequence::noiseLaneFloor ? 0.0f : std::pow (10.0f, value / 20.0f);
            if (log != nullptr)
                *log << juce::String (frame) << " noise " << juce::String::formatted ("%.9g", (double) value) << " dB\n";
            continue;
        }

        const auto normalised = parameters[p]->convertTo0to1 (value);
        parameters[p]->setValueNotifyingHost (normalised);
        ++changes;
        if (log != nullptr)
            *log << juce::String (frame) << " " << sequence::parameterIds[p] << " " << juce::String::formatted ("%.9g", (double) normalised) << "\n";
    }

    // The noise bed dips under ducking cues, its gain set with the values.
    if (bed && cues != nullptr && ! cues->ducking().empty())
    {
        noiseGain = noiseRms * cues->ducking().gainAt (frame);
        nextChange = std::min (nextChange, cues->ducking().nextChangeAfter (frame));
    }

    // Blocks in which no value changes can be one call: the processor's
    // output does not depend on how its input is cut into blocks. Calls end
    // on the grid of blocks from the run's first frame, or during a jump's
    // ramp on a finer one, so the renderer and the player, whose calls end
    // at other places, set the same values at the same frames.
    auto alignUp = [this] (juce::int64 f, juce::int64 grid) { return *origin + (f - *origin + grid - 1) / grid * grid; };
    bool rampNow = false;
    for (size_t p = 0; p < lastSet.size(); ++p)
        if (p != sequence::noiseLane || bed)
            rampNow = rampNow || automation.inRamp (p, frame);
    const auto callEnd = rampNow ? frame + 1 : std::max (frame + 1, std::min<juce::int64> (nextChange, frame + most));
    auto aligned = alignUp (callEnd, rampNow ? rampStep : blockSize);
    // A ramp that starts before then, in any lane, is not passed over: the
    // call ends on the finer grid at its start.
    for (size_t p = 0; p < lastSet.size(); ++p)
        if (p != sequence::noiseLane || bed)
            if (const auto start = automation.nextChangeAfter (p, frame); start < aligned && automation.inRamp (p, start))
                aligned = std::min (aligned, std::max (frame + 1, alignUp (start, rampStep)));
    return (int) std::min<juce::int64> (aligned - frame, most);
}

void Engine::process (float* left, float* right, int n, const float* layersLeft, const float* layersRight)
{
    if (! voices.empty())
        voices.process (position, left, right, n);
    if (layersLeft != nullptr)
        for (int i = 0; i < n; ++i)
            left[i] += layersLeft[i], right[i] += layersRight[i];
    if (cues != nullptr)
        cues->addTo (position, left, right, n);
    position += n;
    if (bed)
        bed->addTo (left, right, n, noiseGain);
    float* channels[] = { left, right };
    juce::AudioBuffer<float> block (channels, 2, n);
    processor->processBlock (block, midi);

    // The fades at the run's two ends, linear, each frame's gain taken at
    // its middle.
    const auto first = position - n;
    const auto start = origin.value_or (first);
    for (juce::int64 p = std::max (first, start); p < std::min (first + n, start + edgeFade); ++p)
    {
        const auto gain = (float) (((double) (p - start) + 0.5) / (double) edgeFade);
        left[p - first] *= gain, right[p - first] *= gain;
    }
    for (juce::int64 p = std::max (first, end - edgeFade); p < std::min (first + n, end); ++p)
    {
        const auto gain = (float) (((double) (end - 1 - p) + 0.5) / (double) edgeFade);
        left[p - first] *= gain, right[p - first] *= gain;
    }
}
} // namespace renderer
