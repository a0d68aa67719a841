#pragma once

#include "Voices.h"

#include <cmath>
#include <cstdlib>

// The voices a sequence yields sound finite at its start, middle and end,
// over an input.
inline void checkVoicesSound (const std::vector<sequence::Voice>& voices, juce::int64 length)
{
    voices::Bank bank (voices, 8000.0, length, 1);
    float left[64], right[64];
    for (const auto frame : { (juce::int64) 0, length / 2, std::max<juce::int64> (0, length - 64) })
    {
        std::fill (left, left + 64, 0.25f);
        std::fill (right, right + 64, 0.25f);
        bank.process (frame, left, right, 64);
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                std::abort();
    }
}
