// Any bytes as the audio file orvantel-render lays its tones over, read as it
// reads them: at the file's own rate and resampled, once through and looped.
// Every read must end, and every sample must be finite.
#include "AudioInput.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const std::atomic<bool> running { false };
    float left[1000], right[1000];

    for (const bool loop : { false, true })
    {
        std::unique_ptr<audio_files::Input> input;
        if (audio_files::Input::open (data, size, "fuzzed", loop, input))
            continue;

        // At the file's rate, then at one it must be resampled to.
        for (const double rate : { input->sampleRate(), input->sampleRate() == 48000.0 ? 44100.0 : 48000.0 })
        {
            if (input->setOutputRate (rate))
                continue;

            for (int block = 0; block < 20; ++block)
            {
                if (input->read (left, right, 1000, running))
                    break;
                for (int i = 0; i < 1000; ++i)
                    if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                        std::abort();
            }
        }
    }
    return 0;
}
