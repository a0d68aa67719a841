/*
 * Reads pass straight through to the opened input, and a move that its seek cannot make swaps in a
 * freshly opened input at the wanted frame.
 */
#include "AudioSource.h"

namespace audio_files
{
FileSource::FileSource (std::unique_ptr<Input> opened, const juce::File& f, bool shouldLoop, double outputRate)
    : input (std::move (opened)), file (f), loop (shouldLoop), rate (outputRate)
{
}

std::optional<Problem> FileSource::read (float* left, float* right, int n, const std::atomic<bool>& stop)
{
    return input->read (left, right, n, stop);
}

std::optional<Problem> FileSource::moveTo (juce::int64 frame, const std::atomic<bool>& stop)
{
    auto problem = input->seekTo (frame, stop);
    if (! problem)
        return std::nullopt;
    std::unique_ptr<Input> reopened;
    // The old input is replaced only once the new one is open, set to the rate and positioned.
    problem = Input::open (file, loop, reopened, input->largestHeld());
    if (! problem)
        problem = reopened->setOutputRate (rate, input->resamplesQuickly());
    if (! problem)
        problem = reopened->seekTo (frame, stop);
    if (! problem)
        input = std::move (reopened);
    return problem;
}
} // namespace audio_files
