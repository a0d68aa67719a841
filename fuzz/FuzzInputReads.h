#pragma once

#include "AudioInput.h"

#include <cstdint>
#include <cstdlib>

// Any bytes opened as an input file, once through and looped (or, unless
// `bothWays`, one of the two by the input's length, for a target whose set-up
// is most of each run), brought to the rate `rateFor` gives for the file's
// own (the same rate: no converter), and read for `blocks` blocks. Every read
// must end, and every sample must be finite.
template <typename RateFor>
void readFuzzedInput (const uint8_t* data, size_t size, RateFor rateFor, int blocks, bool bothWays = true)
{
    static const std::atomic<bool> running { false };
    float left[1000], right[1000];

    for (const bool loop : { false, true })
    {
        if (! bothWays && loop != (size % 2 == 1))
            continue;
        std::unique_ptr<audio_files::Input> input;
        if (audio_files::Input::open (data, size, "fuzzed", loop, input) || input->setOutputRate (rateFor (input->sampleRate())))
            continue;

        for (int block = 0; block < blocks; ++block)
        {
            if (input->read (left, right, 1000, running))
                break;
            // x - x is 0 for a finite x, NaN otherwise: one test a block,
            // not one per sample, as every comparison here is traced.
            float sum = 0.0f;
            for (int i = 0; i < 1000; ++i)
                sum += (left[i] - left[i]) + (right[i] - right[i]);
            if (sum != 0.0f)
                std::abort();
        }
    }
}
