#pragma once

#include "Sequence.h"

// The classic generators' .sbg sequence files, read into a sequence of
// voices (the processor's own pair off), the common subset as documented:
//
// - `#` comments, `##` lines the description; option lines -S, -E, -SE, -Q
//   (taken, as a render always runs from the first time line to the last),
//   -L time (the length), -T time (the clock time to start at), -V level
//   (0 to 100, every amplitude scaled by it), -N (no normalising), -w sine,
//   -m file (the soundtrack: the input, from the file's folder);
// - tone-sets `name: spec spec ...`, up to 16 specs each: `-`, `pink/A`,
//   `white/A`, `brown/A`, `mix/A`, `C+B/A` and `C-B/A` (binaural: C + B/2 in
//   the left ear for `+`), `C/A` (a plain tone), `C@P/A` (isochronic), each
//   with an optional `sine:` before it. A is on a 0 to 100 scale: a tone's
//   peak is A % of full scale; white noise at 100 is uniform at full scale
//   (-4.77 dBFS RMS), pink -16.18 and brown -22.60 dBFS RMS; mix is the input
//   at gain A/100. A tone-set whose amplitudes add up to over 100 is scaled
//   down to 100 (unless -N);
// - time lines `time [fade] name [->]`: clock times hh:mm[:ss], NOW, +hh:mm[:ss]
//   (after the time line before, or after a block's start) and sums of them
//   (NOW+04:00+00:30); a fade of two characters, in from `<` `-` `=` and out
//   to `>` `-` `=`; blocks `name: { ... }` of time lines, used like a
//   tone-set, nested.
//
// Changes are linear in amplitude. At each time line a tone that stops fades
// out over the 30 s before it and one that starts fades in over the 30 s
// after; a tone that goes on at the same frequencies moves to its new
// amplitude over the 60 s around it; with `=` on either side, tones of the
// same kind in the same place slide in frequency too; with `<` or `>`,
// everything fades out and in. A trailing `->` makes the whole period up to
// the next time line the change. The first tone-set fades in over its first
// 30 s and the last fades out over its final 30 s. A change takes at most
// half the time to the time lines on either side, so windows never overlap.
//
// A file plays from its first time line; it ends at its last, unless the
// last tone-set sounds, when it runs on for `duration` (-L or --duration).
// Anything else is refused with the token, its line and its column.
namespace sequence
{
Parsed readSbg (std::string_view text, const juce::File& file, std::optional<double> duration);
} // namespace sequence
