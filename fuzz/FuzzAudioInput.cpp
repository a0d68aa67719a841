// Any bytes as the audio file orvantel-render lays its tones over, decoded as
// it decodes them, at the file's own rate: past the end of a short file, and
// round a short loop many times. (Resampling has a target of its own: its
// converter's set-up would take most of each run here.)
#include "FuzzInputReads.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readFuzzedInput (
        data, size, [] (double own)
        { return own; },
        4);
    return 0;
}
