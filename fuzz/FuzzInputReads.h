#pragma once

#include "AudioInput.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Any bytes opened as an input file, once through and looped, each brought
// to the rate `rateFor` gives for its own (the same rate: no converter), and
// read for `blocks` blocks. Every read must end, and every sample must be
// finite.
template <typename RateFor>
void readFuzzedInput (const uint8_t* data, size_t size, RateFor rateFor, int blocks)
{
    static const std::atomic<bool> running { false };
    float left[1000], right[1000];

    for (const bool loop : { false, true })
    {
        std::unique_ptr<audio_files::Input> input;
        if (audio_files::Input::open (data, size, "fuzzed", loop, input) || input->setOutputRate (rateFor (input->sampleRate())))
            continue;

        for (int block = 0; block < blocks; ++block)
        {
            if (input->read (left, right, 1000, running))
                break;
            for (int i = 0; i < 1000; ++i)
                if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                    std::abort();
        }
    }
}
