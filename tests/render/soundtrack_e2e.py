"""Layers and cues in sequences, as orvantel-render renders them, measured
sample for sample from float renders at 48 kHz with the processor's pair
off; and the mistakes in them it refuses. One scenario per run:

    soundtrack_e2e.py <orvantel-render> layers | cues
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_e2e import check, run, run_scenario, read_wav, write_wav, write_sequence, expect_refusal, peak_frequency  # noqa: E402

RATE = 48000


def head(duration, start=""):
    """A sequence's first four lines (and any more values in [start]): its
    pair off, so only layers and cues sound."""
    return 'title = "t"\nduration = %s\n[start]\nmix = 0\n%s' % (duration, start)


def render(program, folder, name, text, *args):
    """The sequence rendered to float WAV at 48 kHz without the fades at its
    two ends (unless told otherwise); channels x frames as float64."""
    path = write_sequence(folder, name, text)
    out = path + ".wav"
    result = run(program, path, "-o", out, "--rate", RATE, "--bits", "32", "--force", "--quiet", *(args or ("--fade", "0")))
    check(result.returncode == 0, "%s: %s" % (name, result.stderr.strip()))
    rate, audio = read_wav(out)
    check(rate == RATE, "%s: rendered at %d Hz" % (name, rate))
    return audio.astype(np.float64)


def fixture(folder, name, channels, rate=RATE):
    """A float WAV of channels x frames; the samples as the program reads them."""
    channels = np.atleast_2d(channels).astype(np.float32)
    write_wav(os.path.join(folder, name), rate, len(channels), channels.T.ravel(), float32=True)
    return channels.astype(np.float64)


def quadrature(hz, frames, level, rate=RATE):
    """A sine on the left and a cosine on the right: hypot(left, right) is
    the gain laid on it, frame by frame, whatever the phase."""
    n = np.arange(frames)
    return np.stack([level * np.sin(2 * np.pi * hz * n / rate), level * np.cos(2 * np.pi * hz * n / rate)])


def db(level):
    return 10 ** (level / 20)


def pan_gains(pan):
    return min(1.0, 1.0 - pan), min(1.0, 1.0 + pan)


def amplitude(signal_, hz, start, stop):
    """A sine's amplitude at a known frequency, fitted over frames start to stop."""
    n = np.arange(start, stop)
    basis = np.stack([np.sin(2 * np.pi * hz * n / RATE), np.cos(2 * np.pi * hz * n / RATE)], axis=1)
    return float(np.hypot(*np.linalg.lstsq(basis, signal_[n], rcond=None)[0]))


def layer(file, level=None, points=(), **keys):
    text = '[[layer]]\nfile = "%s"\n' % file + "".join("%s = %s\n" % kv for kv in keys.items())
    if level is not None:
        text += "[layer.start]\nlevel = %s\n" % level
    return text + "".join("[[layer.point]]\nat = %s\nlevel = %s\n" % p for p in points)


def cue(at, kind, **keys):
    return '[[cue]]\nat = %s\nkind = "%s"\n' % (at, kind) + "".join("%s = %s\n" % kv for kv in keys.items())


def first_sound(audio):
    loud = np.flatnonzero(np.any(audio != 0, axis=0))
    return int(loud[0]) if len(loud) else None


# ---------------------------------------------------------------- layers

def layers(program, folder):
    tone = fixture(folder, "tone.wav", quadrature(1000, 3 * RATE, 0.25))

    # Level and pan: each ear's gain, the file's level in dB times the
    # balance law, over a steady second.
    for pan in (-0.75, 0.5):
        for level in (-12, 6):
            audio = render(program, folder, "gain.toml", head(3) + layer("tone.wav", level, pan=pan))
            heard = [20 * np.log10(amplitude(audio[ear], 1000, RATE, 2 * RATE) / 0.25) for ear in (0, 1)]
            want = [level + 20 * np.log10(g) for g in pan_gains(pan)]
            print("pan %5.2f level %+3d dB: left %+.4f dB, right %+.4f dB (want %+.4f, %+.4f)" % (pan, level, *heard, *want))
            check(all(abs(h - w) < 0.01 for h, w in zip(heard, want)), "pan %g, level %g: the ears at %s dB, want %s" % (pan, level, heard, want))

    # The processor's input and output gains apply to a layer (it is added
    # before the processor), and after both the samples are held within ±1.
    for start, level, gain in (("input = -6\noutput = 3\n", 0, -3), ("input = 12\noutput = -12\n", 6, 6), ("", 24, 24)):
        audio = render(program, folder, "gains.toml", head(3, start) + layer("tone.wav", level))
        want = np.clip(db(gain) * tone, -1, 1)
        error = np.max(np.abs(audio - want)[:, RATE // 2:-RATE // 100])  # (past any smoothing, before the layer fades out)
        print("a layer at %+d dB under %s: peak %.4f, off the tone at %+d dB (within +-1) by %.1e"
              % (level, start.replace("\n", " ") or "no gains", np.max(np.abs(audio)), gain, error))
        check(error < 1e-6, "a layer at %+d dB under %s is not the tone at %+d dB within +-1 (off by %.1e)" % (level, start, gain, error))

    # A glide from -20 dB at 1 s to 0 dB at 3 s is even in amplitude: half
    # way, 0.55 (-5.19 dB), not -10 dB.
    audio = render(program, folder, "glide.toml", head(4) + layer("tone.wav", -20, [(1, -20), (3, 0)]))
    middle = np.hypot(*audio[:, 2 * RATE - 32:2 * RATE + 32]).mean() / 0.25
    print("glide from -20 dB to 0 dB: %.3f dB half way (want %.3f)" % (20 * np.log10(middle), 20 * np.log10(0.55)))
    check(abs(20 * np.log10(middle / 0.55)) < 0.01, "a layer's glide half way: %.4f dB, want %.4f" % (20 * np.log10(middle), 20 * np.log10(0.55)))

    # A fade is linear in amplitude; the layer is silent outside at..until
    # and its file starts at `at`.
    long_tone = fixture(folder, "long.wav", quadrature(250, 6 * RATE, 0.5))
    audio = render(program, folder, "fade.toml", head(6) + layer("long.wav", at='"0:01"', until='"0:05"', fade='"1.5"'))
    start, end, fade = RATE, 5 * RATE, int(1.5 * RATE)
    check(not np.any(audio[:, :start]) and not np.any(audio[:, end:]) and np.any(audio[:, start]),
          "the layer at 0:01 until 0:05 sounds from frame %s to %s" % (first_sound(audio), np.flatnonzero(np.any(audio != 0, axis=0))[-1]))
    middle = slice(start + fade, end - fade)
    error = np.max(np.abs(audio[:, middle] - long_tone[:, fade:end - start - fade]))
    check(error < 1e-7, "between the fades the layer is not its file from its first frame at 0:01 (off by %.1e)" % error)
    for what, frames in (("in", np.arange(start, start + fade)), ("out", np.arange(end - fade, end))):
        envelope = np.hypot(*audio[:, frames]) / 0.5
        slope, offset = np.polyfit(frames - frames[0], envelope, 1)
        deviation = np.max(np.abs(envelope - (offset + slope * (frames - frames[0]))))
        ends = (offset, offset + slope * fade)
        print("fade %-3s over 1.5 s: from %.5f to %.5f, at most %.1e off a line" % (what, *ends, deviation))
        want = (0, 1) if what == "in" else (1, 0)
        check(deviation < 1e-5 and all(abs(e - w) < 1e-4 for e, w in zip(ends, want)),
              "fade %s: from %.5f to %.5f, %.1e off a line" % (what, *ends, deviation))

    # Looped: the file's end crossfades over 50 ms into its start, and the
    # next pass goes on after the head already heard, so the render repeats
    # every length - 50 ms; no step at a join is steeper than the file's
    # own. Each file is a whole number of 1 kHz cycles and a part of one,
    # so it cannot be spliced as it is. (The crossfade keeps the power: of
    # a tone with itself nearly in phase it swells, by up to the square
    # root of two.)
    crossfade = RATE // 20
    for part, bound in ((0.25, 1.1), (0.75, 1.1), (1 / 16, 1.5)):
        frames = 200 * 48 + int(part * 48)
        source = fixture(folder, "loop.wav", quadrature(1000, frames, 0.5)[:1])[0]
        audio = render(program, folder, "loop.toml", head(1) + layer("loop.wav", loop="true"))[0]
        period = frames - crossfade
        own = np.max(np.abs(np.diff(source)))
        joins = [np.max(np.abs(np.diff(audio[j - 100:j + crossfade + 100]))) for j in range(period, len(audio) - crossfade - 480, period)]
        q = np.arange(len(audio)) % period
        steady = (q >= crossfade) | (np.arange(len(audio)) < period)
        steady[:480] = steady[-480:] = False  # (the layer's own fades)
        error = np.max(np.abs(audio[steady] - source[q[steady]]))
        print("a %d-frame loop (%.4g cycles over): %d joins, largest step %.4f against its own %.4f; off its file between joins by %.1e"
              % (frames, part, len(joins), max(joins), own, error))
        check(len(joins) >= 5 and max(joins) <= bound * own, "a %d-frame loop: a step of %.4f at a join, its own %.4f" % (frames, max(joins), own))
        check(error < 1e-7, "a %d-frame loop: between joins not its file repeating every %d frames (off by %.1e)" % (frames, period, error))

    # A looped file at 44.1 kHz, resampled once to 48 kHz as it is held, is
    # converted as the loop it is: a whole number of cycles joins as smoothly
    # as it runs (converted as a file followed by silence, its end rang
    # towards 0 and clicked, 0.25 against 0.03).
    frames = 441 * 100
    fixture(folder, "cdloop.wav", 0.5 * np.sin(2 * np.pi * 441 * np.arange(frames) / 44100), rate=44100)
    audio = render(program, folder, "cdloop.toml", head(3) + layer("cdloop.wav", loop="true"))[0]
    own = 0.5 * 2 * np.pi * 441 / RATE  # the sine's steepest step at 48 kHz
    step = np.max(np.abs(np.diff(audio[480:-480])))
    print("a looped 44.1 kHz layer at 48 kHz: largest step %.4f against the sine's own %.4f" % (step, own))
    check(step <= 1.02 * own, "a looped 44.1 kHz layer clicks at its joins: a step of %.4f, the sine's own %.4f" % (step, own))

    # The same for a length that is no whole number of frames at 48 kHz
    # (300 cycles in 44 101 frames): it joins as it runs, with no crossfade
    # put back (which swelled it by 3 dB and shortened each pass by 50 ms).
    hz = 300 * 44100 / 44101
    n = np.arange(44101)
    fixture(folder, "oddloop.wav", np.stack([0.5 * np.sin(2 * np.pi * hz * n / 44100), 0.5 * np.cos(2 * np.pi * hz * n / 44100)]), rate=44100)
    audio = render(program, folder, "oddloop.toml", head(5) + layer("oddloop.wav", loop="true"))
    gain = np.hypot(audio[0], audio[1])[480:-480]
    print("a looped 44 101-frame layer at 48 kHz: its level from %.4f to %.4f (want 0.5)" % (gain.min(), gain.max()))
    check(np.all(np.abs(gain - 0.5) < 0.005), "a looped 44 101-frame layer swells or dips at its joins: %.4f to %.4f" % (gain.min(), gain.max()))

    # A file at 44.1 kHz is heard at its own frequency and level at 48 kHz.
    fixture(folder, "cd.wav", 0.5 * np.sin(2 * np.pi * 1000 * np.arange(3 * 44100) / 44100), rate=44100)
    audio = render(program, folder, "cd.toml", head(3) + layer("cd.wav"))
    heard = peak_frequency(audio[0][RATE:2 * RATE], RATE)
    level = amplitude(audio[0], 1000, RATE, 2 * RATE)
    print("a 44.1 kHz layer at 48 kHz: %.3f Hz at %.4f (want 1000 Hz at 0.5)" % (heard, level))
    check(abs(heard - 1000) < 0.05 and abs(20 * np.log10(level / 0.5)) < 0.05, "a 44.1 kHz layer: %.3f Hz at %.4f" % (heard, level))

    # Two layers sum, each as it sounds alone.
    first = layer("tone.wav", -6, pan=-0.5)
    second = layer("cd.wav", -3, at='"0:00.5"', pan=0.25)
    alone = [render(program, folder, "alone%d.toml" % i, head(3) + text) for i, text in enumerate((first, second))]
    both = render(program, folder, "both.toml", head(3) + first + second)
    error = np.max(np.abs(both - alone[0] - alone[1]))
    print("two layers: off the sum of each alone by %.1e" % error)
    check(error < 1e-6, "two layers are not the sum of each alone (off by %.1e)" % error)


# ---------------------------------------------------------------- cues

def cues(program, folder):
    # A clip whose first sample sounds, its peak (0.6) in the middle.
    frames = RATE // 2
    t = np.arange(frames) / RATE
    clip = fixture(folder, "clip.wav", (0.2 + 0.4 * np.sin(np.pi * t / t[-1])) * np.cos(2 * np.pi * 500 * t))[0]
    clip_peak = np.max(np.abs(clip))

    # Each kind from its moment, at the peak asked, panned, under the
    # processor's gains. (A bell at 1200 Hz has a frame at its crest.)
    # Rows: what, the kind, its keys, where it is, its level and pan, and
    # the processor's input and output gains in dB.
    kinds = [
        ("a bell", "bell", dict(frequency=1200), 1.5, -18, 0.0, (0, 0)),
        ("a bell panned left", "bell", dict(frequency=1200), 1.5, -6, -0.5, (0, 0)),
        ("a clip", "clip", dict(file='"clip.wav"'), 2.25, -9, 0.0, (0, 0)),
        ("a clip panned right", "clip", dict(file='"clip.wav"'), 2.25, -3, 1.0, (0, 0)),
        ("a clip, input -6 dB, output +3", "clip", dict(file='"clip.wav"'), 2.25, -9, 0.0, (-6, 3)),
        ("speech", "speech", dict(text='"breathe in slowly"'), 1.0, -12, 0.0, (0, 0)),
    ]
    for i, (what, kind, keys, at, level, pan, gains) in enumerate(kinds):
        text = head(9, "input = %g\noutput = %g\n" % gains) + cue(at, kind, level=level, pan=pan, **keys)
        audio = render(program, folder, "kind%d.toml" % i, text)
        frame, onset = int(at * RATE), first_sound(audio)
        peaks = np.max(np.abs(audio), axis=1)
        want = db(level + sum(gains)) * np.array(pan_gains(pan))
        print("%-30s at frame %d: sounds from frame %s; peaks %.6f / %.6f (want %.6f / %.6f)" % (what, frame, onset, *peaks, *want))
        check(np.allclose(peaks, want, rtol=1e-5, atol=0), "%s: peaks %s, want %s" % (what, peaks, want))
        if kind == "bell":
            # (its sine's first frame is 0)
            check(onset in (frame, frame + 1), "%s at frame %d sounds from frame %s" % (what, frame, onset))
        elif kind == "clip":
            check(onset == frame, "%s at frame %d sounds from frame %s" % (what, frame, onset))
            placed = np.outer(want, clip / clip_peak)
            error = np.max(np.abs(audio[:, frame:frame + frames] - placed))
            check(error < 1e-6 and not np.any(audio[:, frame + frames:]), "%s: not its file scaled to its peak (off by %.1e)" % (what, error))
        else:
            check(onset is not None and frame <= onset < frame + RATE // 2, "%s at frame %d sounds from frame %s" % (what, frame, onset))
            # The same words are the same samples in another run.
            again = render(program, folder, "kind%d.toml" % i, text)
            check(np.array_equal(audio, again), "speech rendered twice differs (by up to %.1e)" % np.max(np.abs(audio - again)))

    # Ducking: a steady layer dips linearly to -6 dB over the 200 ms before
    # a clip, holds under it, and comes back over the 200 ms after it.
    # (The clip lasts 0.4 s from 2 s; both on the 64-frame blocks.)
    steady = fixture(folder, "tone.wav", quadrature(250, 6 * RATE, 0.5))
    short = fixture(folder, "short.wav", clip[:int(0.4 * RATE)])[0]
    text = head(4) + layer("tone.wav") + cue(2, "clip", file='"short.wav"', level=-12, ducking=6)
    audio = render(program, folder, "ducking.toml", text)
    start, end, ramp = 2 * RATE, int(2.4 * RATE), RATE // 5
    gain = np.interp(np.arange(audio.shape[1]), [start - ramp, start, end, end + ramp], [1, db(-6), db(-6), 1])
    outside = np.r_[start - 2 * ramp:start, end:end + 2 * ramp]
    envelope = np.hypot(*audio[:, outside]) / 0.5
    deviation = np.max(np.abs(envelope - gain[outside]))
    print("ducking 6 dB: %.4f half way down, %.4f at the clip, %.4f half way up (want %.4f, %.4f, %.4f); at most %.1e off the ramps"
          % (envelope[3 * ramp // 2], envelope[2 * ramp - 1], envelope[2 * ramp + ramp // 2], gain[start - ramp // 2], gain[start - 1],
             gain[end + ramp // 2], deviation))
    check(deviation < 1e-5, "ducking: the layer's gain around the clip is up to %.1e off linear ramps to -6 dB and back" % deviation)
    under = audio[:, start:end] - db(-12) * short / np.max(np.abs(short))
    error = np.max(np.abs(under - db(-6) * steady[:, start:end]))
    check(error < 1e-6, "ducking: under the clip the layer is not at -6 dB (off by %.1e)" % error)

    # --from part-way through a clip (and a bell, a loop, a glide and a
    # dip) is the whole render from there, sample for sample.
    fixture(folder, "loop.wav", quadrature(440, 9999, 0.3))
    text = (head(4) + layer("tone.wav", -6, [(1, -6), (3, -20)], pan=0.3) + layer("loop.wav", -12, loop="true")
            + cue(1.9, "bell", frequency=700, level=-20) + cue(2, "clip", file='"short.wav"', level=-10, ducking=12)
            + cue(2.1, "speech", text='"and out"', level=-14, pan=-0.2, ducking=3))
    whole = render(program, folder, "whole.toml", text)
    for at in ("2.2", "2.45"):
        part = render(program, folder, "whole.toml", text, "--fade", "0", "--from", at)
        tail = whole[:, int(float(at) * RATE):]
        error = np.max(np.abs(part - tail)) if part.shape == tail.shape else np.inf
        print("--from %s: %d frames, off the whole render by %.1e" % (at, part.shape[1], error))
        check(part.shape == tail.shape and error == 0, "--from %s: not the whole render from there (%s frames, off by %.1e)" % (at, part.shape, error))

    refusals(program, folder)


def refusals(program, folder):
    """Each mistake: exit 1, one line with the file's place and what is wrong,
    and no output."""
    os.makedirs(os.path.join(folder, "clips"), exist_ok=True)
    out = os.path.join(folder, "refused.wav")
    top = head(2)
    rows = [
        ("a layer's file missing", top + layer("rain.flac"), r":5:1: .*rain\.flac: no such file"),
        ("a clip's file missing", top + cue(1, "clip", file='"bell.wav"'), r":5:1: .*bell\.wav: no such file"),
        ("a folder as a clip", top + cue(1, "clip", file='"clips"'), r":5:1: .*clips: is a folder, not an audio file"),
        ("no words to speak", top + cue(1, "speech", text='"   "'), r":8:8: the text to speak is empty"),
        ("1001 characters to speak", top + cue(1, "speech", text='"%s"' % ("x" * 1001)),
         r":8:8: the text to speak has 1001 characters; a cue speaks at most 1000"),
        ("a voice not installed", top + cue(1, "speech", text='"hello"', voice='"xx-nowhere"'),
         r':5:1: espeak-ng has no voice "xx-nowhere"; the voices installed are .*\ben-us\b'),
        ("a cue past the end", top + cue('"0:03"', "bell"), r":5:1: this cue, at 0:03, is past the sequence's end, its duration \(0:02\)"),
        ("a layer until past the end", top + layer("clip.wav", until='"0:02.5"'),
         r":5:1: this layer's end \(until\), at 0:02\.5, is past the sequence's end, its duration \(0:02\)"),
        ("nine layers", top + layer("clip.wav") * 9, r":21:1: more than 8 layers"),
        ("an unknown key in a cue", top + cue(1, "bell", volume=-6), r':8:1: unknown key in \[\[cue\]\] "volume"'),
        # (espeak-ng takes a folder of its data as a voice, and then fails as it speaks.)
        ("a folder of espeak-ng's data as a voice", top + cue(1, "speech", text='"hello"', voice='"gmw"'), r':5:1: espeak-ng has no voice "gmw"'),
        ("a path as a voice", top + cue(1, "speech", text='"hello"', voice='"../../etc/passwd"'), r":9:9: voice must be the name of an espeak-ng voice"),
        ("a zero character in the words", top + cue(1, "speech", text='"a\\u0000b"'), r":8:8: the text to speak holds a zero character"),
        ("a pipe as a clip", top + cue(1, "clip", file='"pipe.wav"'), r":5:1: .*pipe\.wav: not a regular file"),
    ]
    if not os.path.exists(os.path.join(folder, "pipe.wav")):
        os.mkfifo(os.path.join(folder, "pipe.wav"))
    for i, (what, text, pattern) in enumerate(rows):
        args = [write_sequence(folder, "refused%d.toml" % i, text), "-o", out]
        expect_refusal(program, folder, what, args, r"refused%d\.toml" % i + pattern, output=out)
        check(run(program, *args).returncode == 1, "%s: exit code not 1" % what)
    print("%d refusals, each exit 1 and one line with its place" % len(rows))


if __name__ == "__main__":
    sys.exit(run_scenario({"layers": layers, "cues": cues}, "orvantel-soundtrack-"))
