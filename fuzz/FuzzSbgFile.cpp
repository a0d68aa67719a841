// An .sbg file, as the sequence tools read it, and the voices it yields: any
// file that reads must give voices whose values are finite and in their
// lanes' ranges, and whose sound is finite, at any frame.
#include "FuzzTargets.h"
#include "SbgFile.h"
#include "FuzzVoices.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file ("/fuzz/sequence.sbg");
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    // With and without a length given on the command line.
    for (const auto duration : { std::optional<double>(), std::optional<double> (3600.0) })
    {
        const auto parsed = sequence::readSbg (text, file, duration);
        if (parsed.sequence.has_value() == parsed.error.has_value())
            std::abort(); // exactly one of the two
        if (! parsed.sequence)
            continue;

        const auto& seq = *parsed.sequence;
        if (! seq.durationSeconds || ! (*seq.durationSeconds > 0.0) || seq.voices.size() > 128)
            std::abort();
        auto inRange = [] (int lane, double v)
        {
            return lane == sequence::voiceLevel ? (v <= 24.0 && ! std::isnan (v) && (std::isfinite (v) || v < 0.0))
                                                : (std::isfinite (v) && std::abs (v) <= 20000.0);
        };
        for (const auto& voice : seq.voices)
        {
            for (int l = 0; l < sequence::voiceLaneCount; ++l)
                if (! inRange (l, voice.start[(size_t) l]))
                    std::abort();
            double last = -1.0;
            for (const auto& point : voice.points)
            {
                if (! (point.seconds > last) || point.seconds > *seq.durationSeconds + 1.0e-6)
                    std::abort();
                last = point.seconds;
                for (int l = 0; l < sequence::voiceLaneCount; ++l)
                    if (point.values[(size_t) l] && ! inRange (l, *point.values[(size_t) l]))
                        std::abort();
            }
        }

        checkVoicesSound (seq.voices, (juce::int64) std::llround (*seq.durationSeconds * 8000.0));
    }
    return 0;
}
