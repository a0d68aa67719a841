/*
 * Turns a sequence's bells, clips and speech into sample buffers at one rate, then mixes them into
 * any block of frames asked for. Cues::make() speaks the texts on a few threads, then goes through
 * the cues in file order, building each distinct sound once and placing it by start frame and
 * gain. Cues::addTo() only reads what make() left behind, so playback neither decodes nor
 * resamples. Ducking is filled from the same cue spans and answers, for a frame, how far the other
 * sound is turned down. Both rely on lists sorted by start and on the longest length to keep their
 * searches short.
 */
#include "Cues.h"

#include "AudioInput.h"
#include "LibSndfile.h"
#include "Speech.h"
#include "Voices.h"

#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace soundtrack
{
namespace
{
// Decibels to a factor: -20 dB gives 0.1. Minus infinity gives exactly 0, and so does a finite
// level too low for a float; callers compare with 0 to leave a silent cue out.
float cueGainOf (double decibels)
{
    return std::isinf (decibels) && decibels < 0.0 ? 0.0f : (float) std::pow (10.0, decibels / 20.0);
}

// A bell voice struck once at `level` dB, until it has died away (its level
// falls in steps of a fixed size, so a softer bell dies sooner).
std::vector<float> bellSound (double frequency, double level, double rate)
{
    // The bell is rendered by the voice bank and only its left channel is kept, as a mono sound;
    // the cue's pan is applied when it is placed.
    sequence::Voice bell;
    bell.kind = sequence::VoiceKind::bell;
    bell.start = { frequency, 0.0, level };
    bell.points.push_back ({});
    const auto length = (juce::int64) std::ceil (sequence::bellSeconds * rate);
    voices::Bank bank ({ bell }, rate, length, 0);
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    for (juce::int64 done = 0; done < length;)
    {
        // `done` is both the frame asked of the bank and the offset into the buffers, so the
        // blocks must follow on without a gap.
        const auto n = (int) std::min<juce::int64> (4096, length - done);
        bank.process (done, left.data() + done, right.data() + done, n);
        done += n;
    }
    // Trailing zeros go so that the cue's length, and what it counts towards the budget, end with
    // the last sample that sounds. A bell that is all zeros ends up empty.
    while (! left.empty() && left.back() == 0.0f)
        left.pop_back();
    left.shrink_to_fit(); // held as long as it rings, and no longer
    return left;
}

// The samples the clips will take at `rate`, from their headers (a file
// with no length counts as nothing here; it is refused when it is read).
size_t clipSamples (const sequence::Sequence& sequence, double rate)
{
    std::set<juce::String> seen;
    size_t total = 0;
    for (const auto& cue : sequence.cues)
    {
        // The order of the tests matters: a silent cue is passed over before its path is put in
        // `seen`, so a later audible cue of the same file is still counted. The plain-file test
        // comes before the open, which could block on a pipe.
        if (cue.kind != sequence::CueKind::clip || cueGainOf (cue.level) == 0.0f || ! seen.insert (cue.file.getFullPathName()).second
            || ! audio_files::isPlainFile (cue.file))
            continue;
        SF_INFO info {};
#if JUCE_WINDOWS
        auto* handle = sf_wchar_open (cue.file.getFullPathName().toWideCharPointer(), SFM_READ, &info);
#else
        auto* handle = sf_open (cue.file.getFullPathName().toRawUTF8(), SFM_READ, &info);
#endif
        if (handle == nullptr)
            continue;
        // Two channels are assumed, though a mono clip will take half. 60 s at 44100 Hz, brought
        // to 48000, counts 2 * 2880000 samples. The cap keeps an enormous header length from
        // overflowing the conversion, yet is still enough to exceed the budget alone.
        if (info.frames > 0 && info.samplerate > 0)
            total += (size_t) std::min (2.0 * std::ceil ((double) info.frames * rate / info.samplerate), (double) Cues::heldSamples + 1.0);
        sf_close (handle);
    }
    return total;
}

// Names a spoken sound by all that shapes its samples. Level and pan are left out, so the same
// words at two levels are spoken once. Both stages of make() must use this same key, or the second
// would not find what the first spoke.
juce::String speechKey (const sequence::Cue& cue)
{
    return "speech " + cue.voice + " " + juce::String (cue.rate) + " " + cue.text;
}

// Converts one channel from one rate to the other, returning the problem or nothing; equal rates
// just copy.
std::optional<juce::String> resample (const std::vector<float>& in, double from, double to, std::vector<float>& out)
{
    if (from == to)
    {
        out = in;
        return std::nullopt;
    }
    const auto ratio = to / from;
    // Sixteen samples are spare for the converter's rounding: 1000 samples from 24000 to 48000 Hz
    // get room for 2016. The resize below cuts the buffer to what was really produced.
    out.assign ((size_t) std::ceil ((double) in.size() * ratio) + 16, 0.0f);
    SRC_DATA data {};
    data.data_in = in.data();
    data.input_frames = (long) in.size();
    data.data_out = out.data();
    data.output_frames = (long) out.size();
    data.src_ratio = ratio;
    if (const auto error = src_simple (&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0)
        return juce::String ("cannot resample it (") + src_strerror (error) + ")";
    out.resize ((size_t) data.output_frames_gen);
    return std::nullopt;
}
} // namespace

// For example, a pan of -0.25 gives 1 on the left and 0.75 on the right.
std::pair<float, float> panGains (double pan)
{
    return { (float) std::min (1.0, 1.0 - pan), (float) std::min (1.0, 1.0 + pan) };
}

// The ramp is 9600 frames at 48 kHz and at least one at any rate, since gainAt() divides by it.
Ducking::Ducking (std::vector<Dip> d, double rate)
    : dips (std::move (d)), ramp (std::max<juce::int64> (1, std::llround (rampSeconds * rate)))
{
    // Both lookups below search by binary search on the start, so the order must hold before
    // either is called.
    std::stable_sort (dips.begin(), dips.end(), [] (const Dip& a, const Dip& b) { return a.start < b.start; });
    for (const auto& dip : dips)
        longest = std::max (longest, dip.end - dip.start);
}

// The search finds the first dip whose ramp down begins after `frame`; only dips before it can
// matter. With a dip to 0.25 from 48000 to 96000 and a ramp of 9600, frame 43200 is halfway down
// and gives 0.625; frame 98400 is a quarter of the way back and gives 0.4375.
float Ducking::gainAt (juce::int64 frame) const
{
    auto gain = 1.0f;
    auto after = std::upper_bound (dips.begin(), dips.end(), frame, [this] (juce::int64 f, const Dip& d) { return f < d.start - ramp; });
    for (auto d = after; d != dips.begin();)
    {
        --d;
        // Dips further back start no later and last no longer than `longest`, so once this bound
        // has passed they have all finished their ramps too.
        if (d->start + longest + ramp <= frame)
            break;
        float here = 1.0f;
        if (frame < d->start)
            here = 1.0f + (d->gain - 1.0f) * (float) (frame - (d->start - ramp)) / (float) ramp;
        else if (frame < d->end)
            here = d->gain;
        else if (frame < d->end + ramp)
            here = d->gain + (1.0f - d->gain) * (float) (frame - d->end) / (float) ramp;
        gain = std::min (gain, here);
    }
    return gain;
}

// Lets a caller hold one gain over a flat stretch. With the dip of the example above, frame 0
// gives 38400, frame 40000 is on a ramp and gives 40001, and frame 50000 gives 96000. A ramp
// hidden under a deeper dip still answers the next frame, which is early but never late.
juce::int64 Ducking::nextChangeAfter (juce::int64 frame) const
{
    auto next = std::numeric_limits<juce::int64>::max();
    auto after = std::upper_bound (dips.begin(), dips.end(), frame, [this] (juce::int64 f, const Dip& d) { return f < d.start - ramp; });
    if (after != dips.end())
        next = after->start - ramp;
    for (auto d = after; d != dips.begin();)
    {
        --d;
        if (d->start + longest + ramp <= frame)
            break;
        if ((frame >= d->start - ramp && frame < d->start) || (frame >= d->end && frame < d->end + ramp))
            return frame + 1;
        for (auto knot : { d->start, d->end, d->end + ramp })
            if (knot > frame)
                next = std::min (next, knot);
    }
    return next;
}

// On failure returns null with `error` set to the first cue in file order that failed, whichever
// text failed first on the threads. On success `error` is left untouched.
std::shared_ptr<const Cues> Cues::make (const sequence::Sequence& sequence, const juce::File& sequenceFile, double rate,
                                        std::optional<sequence::Error>& error)
{
    // Every text is spoken and brought to the rate first, a few at a time,
    // each by a process of its own; the cues below take them in the order
    // of the file (and report the first problem there).
    struct Said
    {
        std::optional<juce::String> problem;
        std::vector<float> samples;
    };
    // A std::map keeps its entries in place as others are added, so the pointers taken into it
    // below stay valid. Each thread writes only to the entry of the text it took.
    std::map<juce::String, Said> said;
    {
        std::vector<std::pair<const sequence::Cue*, Said*>> texts;
        for (const auto& cue : sequence.cues)
            if (cue.kind == sequence::CueKind::speech && cueGainOf (cue.level) > 0.0f)
                if (auto [entry, added] = said.try_emplace (speechKey (cue)); added)
                    texts.push_back ({ &cue, &entry->second });
        // All the speech together is held within what the cues' budget
        // leaves the clips (as their headers say), as it is made: past it,
        // the rest is not spoken at all.
        std::atomic<size_t> next { 0 }, spokenSamples { clipSamples (sequence, rate) };
        std::vector<std::thread> speakers;
        // hardware_concurrency() may answer 0, which the limit makes 1. Ten texts on eight cores
        // get four threads, two texts get two.
        const auto count = std::min<size_t> (texts.size(), (size_t) juce::jlimit (1, 4, (int) std::thread::hardware_concurrency()));
        for (size_t t = 0; t < count; ++t)
            speakers.emplace_back ([&]
                                   {
                                       // The atomic increment hands each index to one thread only.
                                       for (size_t i; (i = next++) < texts.size();)
                                       {
                                           const auto& [cue, result] = texts[i];
                                           const auto tooMuch = "the cues' sounds come to more than " + juce::String ((juce::int64) (heldSamples * sizeof (float) >> 20)) + " MiB: use fewer or shorter texts";
                                           if (spokenSamples.load() > heldSamples)
                                           {
                                               result->problem = tooMuch;
                                               continue;
                                           }
                                           speech::Spoken spoken;
                                           result->problem = speech::say (cue->text, cue->voice, cue->rate, spoken);
                                           // The length at the run's rate is worked out and added
                                           // to the shared total before resampling, so a text that
                                           // breaks the budget is not resampled. The comparison
                                           // uses the sum including this text.
                                           const auto length = result->problem ? 0 : (size_t) std::ceil ((double) spoken.samples->size() * rate / spoken.rate);
                                           if (! result->problem && (spokenSamples += length) > heldSamples)
                                               result->problem = tooMuch;
                                           if (! result->problem)
                                               if (auto problem = resample (*spoken.samples, spoken.rate, rate, result->samples))
                                                   result->problem = "speech: " + *problem;
                                       } });
        // `said` is read without a lock below, which is sound only because every thread has
        // finished here.
        for (auto& speaker : speakers)
            speaker.join();
    }

    auto cues = std::make_shared<Cues>();
    std::map<juce::String, std::pair<size_t, float>> made; // a sound's index and the gain that brings its peak to 1
    std::vector<Ducking::Dip> dips;
    size_t held = 0;

    for (const auto& cue : sequence.cues)
    {
        auto fail = [&] (const juce::String& message)
        {
            error = sequence::Error { sequenceFile.getFullPathName(), cue.line, cue.column, message };
            return nullptr;
        };
        if (cueGainOf (cue.level) == 0.0f)
        {
            // A silent cue still gets a span, of no length, so that spans() keeps one entry per
            // cue in the sequence's order.
            cues->spansInOrder.push_back ({ (juce::int64) std::llround (cue.seconds * rate), 0 });
            continue; // silent: nothing to make, nothing to dip
        }
        // A bell's level is part of its key because it shapes the decay; clips and speech leave it
        // out, as their gain is applied when they are placed.
        const auto key = cue.kind == sequence::CueKind::bell   ? "bell " + juce::String (cue.frequency, 9) + " " + juce::String (cue.level, 9)
                         : cue.kind == sequence::CueKind::clip ? "clip " + cue.file.getFullPathName()
                                                               : speechKey (cue);
        auto known = made.find (key);
        if (known == made.end())
        {
            Sound sound;
            auto normal = 1.0f;
            if (cue.kind == sequence::CueKind::bell)
            {
                // Half the rate is the highest frequency it can carry: at 48000 Hz, a bell at
                // 24000 Hz is already refused.
                if (cue.frequency >= 0.5 * rate)
                    return fail ("a bell at " + juce::String (cue.frequency) + " Hz, which " + juce::String (rate, 0) + " Hz cannot carry (below "
                                 + juce::String (0.5 * rate, 0) + " Hz); give a higher --rate");
                if (held + (size_t) std::ceil (sequence::bellSeconds * rate) > heldSamples)
                    return fail ("the cues' sounds come to more than " + juce::String ((juce::int64) (heldSamples * sizeof (float) >> 20)) + " MiB: use fewer kinds of bell");
                sound.left = bellSound (cue.frequency, cue.level, rate);
            }
            else if (cue.kind == sequence::CueKind::clip)
            {
                // A missing path passes this test and the next, and is left to open().
                if (cue.file.exists() && ! cue.file.existsAsFile())
                    return fail (cue.file.getFullPathName() + ": is a folder, not an audio file");
                if (cue.file.exists() && ! audio_files::isPlainFile (cue.file))
                    return fail (cue.file.getFullPathName() + ": not a regular file (a pipe or a device); a clip is a file");
                std::unique_ptr<audio_files::Input> input;
                auto problem = audio_files::Input::open (cue.file, false, input);
                if (! problem)
                    problem = input->setOutputRate (rate);
                if (problem)
                    return fail (problem->message);
                if (! input->lengthInFrames())
                    return fail (cue.file.getFullPathName() + ": its length is unknown; a clip is a file of known length");
                const auto seconds = (double) *input->lengthInFrames() / input->sampleRate();
                if (seconds > longestClipSeconds)
                    return fail (cue.file.getFullPathName() + ": lasts " + sequence::formatTime (seconds) + "; a clip lasts up to "
                                 + sequence::formatTime (longestClipSeconds) + " (lay a longer one as a [[layer]])");
                const auto frames = (juce::int64) std::ceil (seconds * rate);
                // Checked before allocating, with both channels counted. At 48 kHz a clip of 600 s
                // takes 57600000 samples, so two fit in the budget and a third does not.
                if (held + 2 * (size_t) frames > heldSamples)
                    return fail ("the cues' sounds come to more than " + juce::String ((juce::int64) (heldSamples * sizeof (float) >> 20)) + " MiB: use fewer or shorter clips");
                sound.left.assign ((size_t) frames, 0.0f);
                sound.right.assign ((size_t) frames, 0.0f);
                // read() takes a stop flag; this one is never set.
                const std::atomic<bool> never { false };
                for (juce::int64 done = 0; done < frames;)
                {
                    const auto n = (int) std::min<juce::int64> (audio_files::Input::readBlock, frames - done);
                    if (auto failed = input->read (sound.left.data() + done, sound.right.data() + done, n, never))
                        return fail (failed->message);
                    done += n;
                }
                // addTo() plays the left channel in both ears when the right is empty, so an
                // identical one need not be held.
                if (sound.left == sound.right)
                    sound.right = {}; // mono
            }
            else
            {
                auto& words = said[key];
                if (words.problem)
                    return fail (*words.problem);
                // Checked again because the threads' total started from the clips' headers and
                // knows nothing of the bells.
                if (held + words.samples.size() > heldSamples)
                    return fail ("the cues' sounds come to more than " + juce::String ((juce::int64) (heldSamples * sizeof (float) >> 20)) + " MiB: use fewer or shorter texts");
                // The samples can be moved out because `made` has the sound from here on, and
                // later cues with this key do not come back to `said`.
                sound.left = std::move (words.samples);
            }
            if (cue.kind != sequence::CueKind::bell)
            {
                // One peak is taken over both channels, so their balance is kept. A peak of 0.25
                // gives a factor of 4. A sound with no samples also ends with a peak of 0 and is
                // refused below, before the division.
                float peak = 0.0f;
                for (auto* channel : { &sound.left, &sound.right })
                    for (auto x : *channel)
                        peak = std::max (peak, std::abs (x));
                if (peak == 0.0f)
                    return fail (cue.kind == sequence::CueKind::clip ? cue.file.getFullPathName() + ": is silent" : juce::String ("espeak-ng made no sound of it"));
                normal = 1.0f / peak;
            }
            held += sound.left.size() + sound.right.size();
            cues->sounds.push_back (std::move (sound));
            known = made.emplace (key, std::pair (cues->sounds.size() - 1, normal)).first;
        }

        const auto [index, normal] = known->second;
        const auto start = (juce::int64) std::llround (cue.seconds * rate);
        const auto length = (juce::int64) cues->sounds[index].left.size();
        cues->spansInOrder.push_back ({ start, length });
        // (A bell is made at its level.)
        const auto gain = cue.kind == sequence::CueKind::bell ? 1.0f : cueGainOf (cue.level) * normal;
        if (gain > 0.0f)
        {
            const auto [left, right] = panGains (cue.pan);
            cues->placed.push_back ({ start, length, index, gain * left, gain * right });
            cues->longest = std::max (cues->longest, length);
        }
        // The depth is in decibels: 20 dips the rest to 0.1 for the whole length of the sound.
        if (cue.ducking > 0.0 && cue.kind != sequence::CueKind::bell)
            dips.push_back ({ start, start + length, cueGainOf (-cue.ducking) });
    }
    // addTo() searches by start. Sorting leaves the sounds alone, since each placement refers to
    // its sound by index.
    std::stable_sort (cues->placed.begin(), cues->placed.end(), [] (const Placed& a, const Placed& b) { return a.start < b.start; });
    // Made even with no dips, because ducking() dereferences it.
    cues->dips = std::make_shared<Ducking> (std::move (dips), rate);
    return cues;
}

// Adds to what the buffers hold and overwrites nothing. The search begins `longest` frames back,
// as a cue that started earlier has ended by `frame`.
void Cues::addTo (juce::int64 frame, float* left, float* right, int n) const
{
    auto cue = std::lower_bound (placed.begin(), placed.end(), frame - longest, [] (const Placed& p, juce::int64 f) { return p.start < f; });
    for (; cue != placed.end() && cue->start < frame + n; ++cue)
    {
        // The part of the cue inside the block: for 512 frames from 1000 and a cue of 100 frames
        // at 1200, this is 1200 to 1300, read from the sound's start and added at offset 200. A
        // short cue that ended before the block leaves nothing and is skipped.
        const auto from = std::max (frame, cue->start), to = std::min (frame + n, cue->start + cue->length);
        if (from >= to)
            continue;
        const auto& sound = sounds[cue->sound];
        const auto* l = sound.left.data() + (from - cue->start);
        const auto* r = sound.right.empty() ? l : sound.right.data() + (from - cue->start);
        auto* outLeft = left + (from - frame);
        auto* outRight = right + (from - frame);
        for (juce::int64 i = 0; i < to - from; ++i)
            outLeft[i] += l[i] * cue->gainLeft, outRight[i] += r[i] * cue->gainRight;
    }
}
} // namespace soundtrack
