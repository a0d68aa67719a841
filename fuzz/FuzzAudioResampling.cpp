// Any bytes as an input file at another rate than the render's, decoded and
// resampled as orvantel-render does: up or down, and by a ratio far from 1
// for a file at an odd rate. The converter's set-up (a fresh one for each
// input, as the program makes) is most of a run, so each input is read one
// way: looped when its length is odd.
#include "FuzzInputReads.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readFuzzedInput (
        data, size, [] (double own)
        { return own == 48000.0 ? 44100.0 : 48000.0; },
        3, false);
    return 0;
}
