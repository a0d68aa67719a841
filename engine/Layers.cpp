/*
 * Mixes the layers of a sequence into one stereo stream. Opening checks each file, turns its times
 * into frames of the run and stops at the first failure. Reading clears the output, works out the
 * ducking envelope once for the call, then adds each layer over the frames where its span meets
 * the request. The shared position ties reading to seeking: each source keeps its own place in its
 * file, so both must move in step.
 */
#include "Layers.h"

#include <cmath>

namespace soundtrack
{
struct Layers::Layer
{
    std::unique_ptr<audio_files::FileSource> source;
    std::unique_ptr<voices::Bank> level; // an input voice with the layer's level lane
    // Frames of the run, not of the file; end is exclusive, and fade is the length of each of the
    // two fades.
    juce::int64 start = 0, end = 0, fade = 0;
    float gainLeft = 1.0f, gainRight = 1.0f;
};

// Defined here because destroying the vector's unique_ptrs needs Layer to be a complete type.
Layers::~Layers() = default;

std::unique_ptr<Layers> Layers::open (const sequence::Sequence& sequence, const juce::File& sequenceFile, double rate, juce::int64 length,
                                      std::shared_ptr<const Ducking> ducking, std::optional<sequence::Error>& error)
{
    std::unique_ptr<Layers> mixed (new Layers());
    mixed->ducking = std::move (ducking);
    auto budget = heldFrames;
    for (const auto& layer : sequence.layers)
    {
        auto fail = [&] (const juce::String& message)
        {
            error = sequence::Error { sequenceFile.getFullPathName(), layer.line, layer.column, message };
            return nullptr;
        };
        // A missing file passes this check and the next, and is left for Input::open to report.
        if (layer.file.exists() && ! layer.file.existsAsFile())
            return fail (layer.file.getFullPathName() + ": is a folder, not an audio file");
        if (layer.file.exists() && ! audio_files::isPlainFile (layer.file))
            return fail (layer.file.getFullPathName() + ": not a regular file (a pipe or a device); a layer is a file");
        std::unique_ptr<audio_files::Input> input;
        auto problem = audio_files::Input::open (layer.file, layer.loop, input, budget);
        if (! problem)
            problem = input->holdAtRate (rate, budget);
        if (problem)
            return fail (problem->message);
        if (! input->canSeek())
            return fail (layer.file.getFullPathName() + ": not a file that can be sought in; a layer is an audio file");
        // Layers are served in sequence order: each one held leaves less of the budget for those
        // after it.
        if (input->isHeld())
            budget -= *input->lengthInFrames();

        auto made = std::make_unique<Layer>();
        made->start = (juce::int64) std::llround (layer.at * rate);
        made->end = layer.until ? std::min (length, (juce::int64) std::llround (*layer.until * rate)) : length;
        // Half the span at most, so the fades never overlap: a span of 1000 frames with a fade of
        // 800 gets 500 in and 500 out.
        made->fade = std::min ((made->end - made->start) / 2, (juce::int64) std::llround (layer.fade * rate));
        std::tie (made->gainLeft, made->gainRight) = panGains (layer.pan);

        sequence::Voice lane;
        lane.kind = sequence::VoiceKind::input;
        lane.start[sequence::voiceLevel] = layer.startLevel;
        lane.points = layer.points;
        made->level = std::make_unique<voices::Bank> (std::vector<sequence::Voice> { lane }, rate, length, 0);
        made->source = std::make_unique<audio_files::FileSource> (std::move (input), layer.file, layer.loop, rate);
        mixed->layers.push_back (std::move (made));
    }
    return mixed;
}

int Layers::heldWhole() const
{
    int held = 0;
    for (const auto& layer : layers)
        held += layer->source->getInput().isHeld() ? 1 : 0;
    return held;
}

std::optional<audio_files::Problem> Layers::moveTo (juce::int64 frame, const std::atomic<bool>& stop)
{
    position = frame;
    // A layer yet to start waits at its file's first frame: with start 48000, moving to 50000
    // gives 2000, and moving to 10000 gives 0.
    for (auto& layer : layers)
        if (auto problem = layer->source->moveTo (std::max<juce::int64> (0, frame - layer->start), stop))
            return problem;
    return std::nullopt;
}

std::optional<audio_files::Problem> Layers::read (float* outLeft, float* outRight, int n, const std::atomic<bool>& stop)
{
    std::fill_n (outLeft, n, 0.0f);
    std::fill_n (outRight, n, 0.0f);
    // The three buffers grow together, so checking one is enough; they never shrink.
    if (left.size() < (size_t) n)
        left.resize ((size_t) n), right.resize ((size_t) n), envelope.resize ((size_t) n);

    // The ducking's gain, even across each 64-frame block counted from frame 0.
    constexpr int block = 64;
    const bool ducked = ducking != nullptr && ! ducking->empty();
    if (ducked)
        for (int i = 0; i < n;)
        {
            const auto frame = position + i;
            const auto blockStart = frame - frame % block;
            const auto from = ducking->gainAt (blockStart), to = ducking->gainAt (blockStart + block);
            // Up to the block's end or the call's: at frame 100 the block began at 64, so at most
            // 28 frames are left in it.
            const auto m = (int) std::min<juce::int64> (n - i, blockStart + block - frame);
            for (int k = 0; k < m; ++k)
                envelope[(size_t) (i + k)] = from + (to - from) * (float) (frame + k - blockStart) / (float) block;
            i += m;
        }

    for (auto& layer : layers)
    {
        const auto from = std::max (position, layer->start), to = std::min (position + n, layer->end);
        if (from >= to)
            continue;
        const auto count = (int) (to - from);
        // Only the overlap is read, which keeps the source in step. On a problem the position
        // stays unmoved and the output may hold part of the mix.
        if (auto problem = layer->source->read (left.data(), right.data(), count, stop))
            return problem;
        layer->level->process (from, left.data(), right.data(), count);

        // The scratch buffers start at the layer's first frame in this call, the output and
        // envelope at the call's own.
        const auto offset = (int) (from - position);
        for (int i = 0; i < count; ++i)
        {
            // Linear fades, each frame's gain taken at its middle.
            const auto frame = from + i;
            auto gain = 1.0f;
            // A fade of 4 gives 0.125, 0.375, 0.625, 0.875, and the fade out mirrors it. With a
            // fade of 0 neither branch is taken, so nothing divides by zero.
            if (frame < layer->start + layer->fade)
                gain = (float) (((double) (frame - layer->start) + 0.5) / (double) layer->fade);
            else if (frame >= layer->end - layer->fade)
                gain = (float) (((double) (layer->end - 1 - frame) + 0.5) / (double) layer->fade);
            if (ducked)
                gain *= envelope[(size_t) (offset + i)];
            outLeft[offset + i] += left[(size_t) i] * gain * layer->gainLeft;
            outRight[offset + i] += right[(size_t) i] * gain * layer->gainRight;
        }
    }
    position += n;
    return std::nullopt;
}
} // namespace soundtrack
