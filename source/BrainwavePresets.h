#pragma once

#include <array>

// The shipped brainwave-band presets. Carriers sit low and comfortable; the
// faster the beat, the higher the carrier and the quieter the tones. Input
// and output stay at 0 dB.
namespace presets
{
struct Value
{
    const char* id;
    float value;
};

struct Preset
{
    const char* name;
    std::array<Value, 6> values;
};

constexpr Preset brainwaveBands[] = {
    { "Delta", { { { "beat", 2.0f }, { "carrier", 150.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } } },
    { "Theta", { { { "beat", 6.0f }, { "carrier", 200.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } } },
    { "Alpha", { { { "beat", 10.0f }, { "carrier", 250.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } } },
    { "Beta", { { { "beat", 20.0f }, { "carrier", 300.0f }, { "tone", -27.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } } },
    { "Gamma", { { { "beat", 40.0f }, { "carrier", 400.0f }, { "tone", -30.0f }, { "mix", 100.0f }, { "input", 0.0f }, { "output", 0.0f } } } },
};
} // namespace presets
