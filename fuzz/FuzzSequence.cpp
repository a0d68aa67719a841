// A sequence file, as orvantel-render reads it, and the values it yields: any
// file that reads must give finite values inside every parameter's range, at
// any frame, and voices whose sound is finite.
#include "FuzzTargets.h"
#include "Sequence.h"
#include "FuzzVoices.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();
    static const juce::File file ("/fuzz/sequence.toml");
    const auto parsed = sequence::parse (std::string_view (reinterpret_cast<const char*> (data), size), file, processor);

    if (parsed.sequence.has_value() == parsed.error.has_value())
        std::abort(); // exactly one of the two

    if (! parsed.sequence)
        return 0;

    auto range = [&] (size_t p) { return sequence::rangeOf (processor, p); };

    std::array<float, sequence::laneIds.size()> start {};
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = parsed.sequence->start[i].value_or ((range (i).start + range (i).end) * 0.5f);

    const sequence::Automation automation (*parsed.sequence, start, 48000.0);
    const juce::int64 frames[] = { 0, 1, 63, 64, 48000, 48000 * 60, 48000LL * 3600 * 24 };

    for (size_t p = 0; p < start.size(); ++p)
    {
        for (auto frame : frames)
        {
            const auto value = automation.valueAt (p, frame);
            if (! std::isfinite (value) || value < range (p).start || value > range (p).end)
                std::abort();
            if (automation.nextChangeAfter (p, frame) <= frame)
                std::abort();
        }
    }

    checkVoicesSound (parsed.sequence->voices, 8000LL * 3600);
    return 0;
}
