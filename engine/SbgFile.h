#pragma once

#include "Sequence.h"

// SBaGen and SBaGenX .sbg sequence files, read into a sequence of voices
// (the processor's own pair off):
//
// - `#` comments (any bytes), `##` lines the description; options -S, -E,
//   -SE, -Q, -L (the length from the start; -E overrides it), -T (the clock
//   time to start at), -V, -N, -w, -I and -m (the soundtrack: the input,
//   from the file's folder; the run ends with it);
// - tone-sets `name: spec spec ...`, up to 16 specs each: `-`, noise,
//   spinning noise, `mix/A`, binaural, plain and isochronic tones with an
//   optional waveform, bells; `waveNN:` custom waveforms;
// - time lines `time [fade] name [->]`: clock times, NOW, +hh:mm[:ss] (after
//   the last absolute time, or after a block's start) and sums of them; a
//   fade of two characters; blocks `name: { ... }` of time lines, nested.
//
// Changes are linear in amplitude, as SBaGenX's classic engine makes them
// (docs/sbg-files.md): at each time line a tone that stops fades out over
// the 30 s before it and one that starts fades in over the 30 s after; a
// tone that goes on at the same frequencies (or an isochronic one) moves to
// its new values over the 60 s around it; with `=` on both sides, tones of
// the same kind in the same place slide; with `<` or `>`, everything fades
// out and in. A trailing `->` makes the whole period up to the next time
// line the change. Closer lines shorten the changes so they never overlap.
// Bells, spinning noise, waveforms, custom waveforms and -I pulse shapes are
// read too.
//
// A file plays from its first time line; it ends at its last, unless the
// last tone-set sounds, when it runs on for `duration` (-L or --duration).
// Anything else is refused with the token, its line and its column.
namespace sequence
{
Parsed readSbg (std::string_view text, const juce::File& file, std::optional<double> duration);
} // namespace sequence
