"""Voices in sequences, and .sbg files, as orvantel-render renders them.
One scenario per run:

    voices_e2e.py <orvantel-render> voices | sbg
"""

import os
import sys
import tomllib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_e2e import check, run, run_scenario, read_wav, write_wav, write_sequence, expect_refusal, Failure, peak_frequency  # noqa: E402

RATE = 8000


def render(program, folder, name, text, *args):
    """Writes the sequence file and renders it to float WAV at 8 kHz, without
    the fades at its two ends, which the tests of the render's edges check. An .sbg
    file is also printed as TOML and rendered from that, which must give the
    same bytes. Returns channels x frames as float64."""
    path = write_sequence(folder, name, text)
    out = path + ".wav"
    result = run(program, path, "-o", out, "--rate", RATE, "--bits", "32", "--force", "--quiet", "--fade", "0", *args)
    check(result.returncode == 0, "%s: %s" % (name, result.stderr.strip()))
    if name.endswith(".sbg"):
        printed = run(program, "--print", path, *args)
        check(printed.returncode == 0, "%s --print: %s" % (name, printed.stderr.strip()))
        again = write_sequence(folder, name + ".toml", printed.stdout)
        result = run(program, again, "-o", again + ".wav", "--rate", RATE, "--bits", "32", "--force", "--quiet", "--fade", "0", *args)
        check(result.returncode == 0, "%s printed as TOML: %s" % (name, result.stderr.strip()))
        with open(out, "rb") as a, open(again + ".wav", "rb") as b:
            check(a.read() == b.read(), "%s renders otherwise once printed as TOML" % name)
    rate, audio = read_wav(out)
    check(rate == RATE, "%s: rendered at %d Hz" % (name, rate))
    return audio.astype(np.float64)


def sine(hz, frames, start=0):
    return np.sin(2 * np.pi * hz * np.arange(start, start + frames) / RATE)


EDGES = {0: lambda x: np.ones_like(x), 1: lambda x: x, 2: lambda x: x * x * (3 - 2 * x), 3: lambda x: x ** 3 * (x * (6 * x - 15) + 10)}


def pulse_envelope(hz, frames, start=0, s=0.0485, d=0.403, a=0.5, r=0.5, e=2):
    """Silent but for d of each period from s in, rising over a of that time
    and falling over r of it along the edge curve e (by default a smoothstep
    up and straight back down, silent again)."""
    x = np.mod(np.mod(hz * np.arange(start, start + frames) / RATE, 1.0) - s, 1.0) / d
    rise = EDGES[e](np.clip(x / a, 0, 1)) if a > 0 else np.ones_like(x)
    fall = EDGES[e](np.clip((1 - x) / r, 0, 1)) if r > 0 else np.ones_like(x)
    return np.where(x >= 1, 0.0, np.where(x < a, rise, np.where(x > 1 - r, fall, 1.0)))


def amplitude(signal_, hz, at, width=0.25):
    """A sine's amplitude at a known frequency: a least-squares fit over a
    short window centred on `at` seconds (cut at the ends of the file)."""
    n = np.arange(max(0, int((at - width / 2) * RATE)), min(len(signal_), int((at + width / 2) * RATE)))
    basis = np.stack([np.sin(2 * np.pi * hz * n / RATE), np.cos(2 * np.pi * hz * n / RATE)], axis=1)
    return float(np.hypot(*np.linalg.lstsq(basis, signal_[n], rcond=None)[0]))


def frequency(signal_, at, width=0.25):
    with np.errstate(all="ignore"):  # silence has no frequency: nan
        return peak_frequency(signal_[int((at - width / 2) * RATE):int((at + width / 2) * RATE)], RATE)


def rms_db(signal_):
    return 20 * np.log10(np.sqrt(np.mean(np.square(signal_))))


def db(level):
    return 10 ** (level / 20)


def voice(kind, start, extra=""):
    return '[[voice]]\nkind = "%s"\n%s[voice.start]\n%s\n' % (kind, extra, start)


SILENT_PAIR = '[start]\nmix = 0\n'


# ---------------------------------------------------------------- voices

def voices(program, folder):
    # Each kind alone, steady: the samples are the formula's, phases from 0 at frame 0.
    frames = 3 * RATE
    exact = [
        ("binaural", 'carrier = 200.25\nbeat = 7.83\nlevel = -20',
         db(-20) * sine(200.25 - 3.915, frames), db(-20) * sine(200.25 + 3.915, frames)),
        ("binaural", 'carrier = 200.25\nbeat = -7.83\nlevel = -20',
         db(-20) * sine(200.25 + 3.915, frames), db(-20) * sine(200.25 - 3.915, frames)),
        ("monaural", 'carrier = 1000\nlevel = -6', db(-6) * sine(1000, frames), db(-6) * sine(1000, frames)),
        ("plain", 'carrier = 440.5\nlevel = -12', db(-12) * sine(440.5, frames), db(-12) * sine(440.5, frames)),
        ("isochronic", 'carrier = 1000\npulse = 7.5\nlevel = -3',
         db(-3) * pulse_envelope(7.5, frames) * sine(1000, frames), db(-3) * pulse_envelope(7.5, frames) * sine(1000, frames)),
    ]
    for i, (kind, start, left, right) in enumerate(exact):
        audio = render(program, folder, "exact%d.toml" % i, 'duration = 3\n' + SILENT_PAIR + voice(kind, start))
        error = max(np.max(np.abs(audio[0] - left)), np.max(np.abs(audio[1] - right)))
        print("%-10s %-36s largest difference from the formula %.1e" % (kind, start.replace("\n", ", "), error))
        check(audio.shape[1] == frames and error < 2e-6, "%s voice (%s) is not the formula: off by %.2e" % (kind, start, error))

    # A fade in from silence, a glide, a jump; each point names the lanes it moves.
    audio = render(program, folder, "glides.toml", 'duration = 12\n' + SILENT_PAIR + voice("binaural", 'carrier = 200\nbeat = 10\nlevel = -inf') + """
[[voice.point]]
at = "0:04"
level = -20
carrier = 200
beat = 10
[[voice.point]]
at = "0:06"
carrier = 300
beat = 6
[[voice.point]]
at = "0:09"
jump = true
carrier = 500.5
beat = 3
""")
    fade = [amplitude(audio[0], 195, at) for at in (1, 2, 3)]
    print("fade from -inf to -20 dB: %.4f %.4f %.4f at 1, 2, 3 s (want 0.025 0.05 0.075)" % tuple(fade))
    check(np.allclose(fade, [0.025, 0.05, 0.075], atol=3e-4), "a level fade is not linear in amplitude: %s" % fade)
    for what, at, width, left, right, tolerance in (("mid-glide", 5.0, 0.1, 246.0, 254.0, 0.5),
                                                    ("after the glide", 7.5, 2.5, 297.0, 303.0, 0.02),
                                                    ("held up to the jump", 8.87, 0.25, 297.0, 303.0, 0.1),
                                                    ("after the jump", 10.5, 2.5, 499.0, 502.0, 0.02)):
        heard = [frequency(audio[ear], at, width) for ear in (0, 1)]
        print("%-19s at %5.2f s: %.3f / %.3f Hz (want %.2f / %.2f)" % (what, at, heard[0], heard[1], left, right))
        check(abs(heard[0] - left) < tolerance and abs(heard[1] - right) < tolerance, "%s: %s Hz" % (what, heard))
    jump = int(9 * RATE)
    step = np.max(np.abs(np.diff(audio[:, jump - 400:jump + 400])))
    steepest = 0.1 * 2 * np.pi * 502 / RATE
    check(step <= steepest * 1.01, "a click at the jump: a step of %.4f, more than %.4f" % (step, steepest))

    # Noise voices: the same noise in both ears, at the RMS asked, in its colour
    # (density per Hz in 100-200 Hz over 1.6-3.2 kHz: 0, 12 and 24 dB).
    for colour, tilt in (("white", 0.0), ("pink", 12.0), ("brown", 24.0)):
        text = 'duration = 20\n' + SILENT_PAIR + voice("noise", 'level = -26', 'colour = "%s"\n' % colour)
        audio = render(program, folder, colour + ".toml", text)
        n = 4096
        power = np.mean(np.abs(np.fft.rfft(audio[0][:len(audio[0]) // n * n].reshape(-1, n) * np.hanning(n), axis=1)) ** 2, axis=0)
        f = np.fft.rfftfreq(n, 1.0 / RATE)
        heard_tilt = 10 * np.log10(np.mean(power[(f >= 100) & (f < 200)]) / np.mean(power[(f >= 1600) & (f < 3200)]))
        print("%-5s noise voice: RMS %.2f dBFS (want -26), low over high %.1f dB (want %.0f)" % (colour, rms_db(audio[0]), heard_tilt, tilt))
        check(np.array_equal(audio[0], audio[1]), colour + " noise voice: the ears differ")
        check(abs(rms_db(audio[0]) + 26) < 0.3, "%s noise voice at %.2f dBFS" % (colour, rms_db(audio[0])))
        check(abs(heard_tilt - tilt) < 2.0, "%s noise voice: %.1f dB more below 200 Hz than above 1.6 kHz" % (colour, heard_tilt))

    # An input voice: the input file (named from the sequence's folder) times its gain.
    stereo = np.stack([0.5 * sine(1000, 4 * RATE), 0.25 * sine(300, 4 * RATE)])
    write_wav(os.path.join(folder, "in.wav"), RATE, 2, stereo.T.ravel(), float32=True)
    audio = render(program, folder, "input.toml", 'input = "in.wav"\n' + SILENT_PAIR + voice("input", 'level = -6') + """
[[voice.point]]
at = 1
level = -6
[[voice.point]]
at = 3
level = 6
""")
    # The gain holds, then rises linearly in amplitude from 1 s to 3 s.
    gain = np.interp(np.arange(4 * RATE), [RATE, 3 * RATE], [db(-6), db(6)])
    error = np.max(np.abs(audio - gain * stereo))
    print("input voice: largest difference from the input times its gain %.1e" % error)
    check(audio.shape[1] == 4 * RATE and error < 1e-6, "input voice: off its input times its gain by %.2e" % error)

    # A bell voice rings from each point, bare or not, with the values there.
    audio = render(program, folder, "bells.toml", 'duration = 4\n' + SILENT_PAIR + voice("bell", 'carrier = 440\nlevel = -6')
                   + '[[voice.point]]\nat = 0\n[[voice.point]]\nat = 2\njump = true\ncarrier = 880\nlevel = -12\n')
    struck = [(at, amplitude(audio[0], hz, at + 0.01, 0.02)) for at, hz in ((0, 440), (2, 880))]
    check(abs(struck[0][1] - db(-6)) < 0.003 and abs(struck[1][1] - db(-12)) < 0.003 and np.max(np.abs(audio[0][int(1.99 * RATE):2 * RATE])) < 0.02,
          "bells struck at 0 and 2 s: %s" % struck)
    print("bell voice: struck at 0 s at %.4f and at 2 s at %.4f" % (struck[0][1], struck[1][1]))
    # A beat shape of any numbers, however large, is scaled before it is used.
    audio = render(program, folder, "huge-shape.toml", 'duration = 2\n' + SILENT_PAIR + voice("binaural", 'carrier = 200\nbeat = 10\nlevel = -6', 'beat_shape = [0, 0, 1e308]\n'))
    check(np.all(np.isfinite(audio)) and abs(np.max(np.abs(audio)) - db(-6)) < 0.01, "beat_shape [0, 0, 1e308]: peak %r" % np.max(np.abs(audio)))

    # Refusals: one line with the place, exit 1 for the file, 2 for the command line.
    out = os.path.join(folder, "refused.wav")
    head = 'duration = 2\n' + SILENT_PAIR
    refusals = [
        ("a voice without its kind", head + '[[voice]]\n[voice.start]\nlevel = -20\n', [], 1, r":4:1: a \[\[voice\]\] needs its kind"),
        ("an unknown kind", head + voice("square", 'level = -20'), [], 1, r":5:8: unknown kind of voice"),
        ("no [voice.start]", head + '[[voice]]\nkind = "binaural"\n', [], 1, r":4:1: a binaural voice needs \[voice.start\]"),
        ("a lane missing from [voice.start]", head + voice("isochronic", 'carrier = 200\nlevel = -20'), [], 1,
         r":6:1: \[voice.start\] of an isochronic voice needs carrier, pulse and level"),
        ("a pulse on a binaural voice", head + voice("binaural", 'carrier = 200\nbeat = 4\npulse = 3\nlevel = -20'), [], 1,
         r':9:9: a binaural voice has no "pulse"'),
        ("a beat on a monaural voice", head + voice("monaural", 'carrier = 200\nlevel = -20\nbeat = 4'), [], 1,
         r':9:8: a monaural voice has no "beat"'),
        ("a carrier on a noise voice", head + voice("noise", 'level = -20\ncarrier = 200', 'colour = "pink"\n'), [], 1,
         r':9:11: a noise voice has no "carrier"'),
        ("a level above 0 dBFS", head + voice("monaural", 'carrier = 200\nlevel = 0.5'), [], 1, r":8:9: level = 0.5 is outside its range"),
        ("a carrier above 20 kHz", head + voice("monaural", 'carrier = 20000.5\nlevel = -1'), [], 1, r":7:11: carrier = 20000.5 is outside its range"),
        ("a beat above 100 Hz", head + voice("binaural", 'carrier = 200\nbeat = -100.5\nlevel = -1'), [], 1, r":8:8: beat = -100.5 is outside"),
        ("a noise voice without its colour", head + voice("noise", 'level = -20'), [], 1, r":4:1: a noise voice's colour is \"white\", \"pink\" or \"brown\""),
        ("a colour there is not", head + voice("noise", 'level = -20', 'colour = "blue"\n'), [], 1, r":6:10: a noise voice's colour is \"white\", \"pink\" or \"brown\""),
        ("points not in order", head + voice("monaural", 'carrier = 200\nlevel = -20') + '[[voice.point]]\nat = 1.5\nlevel = -10\n'
         '[[voice.point]]\nat = 1.0\nlevel = -30\n', [], 1, r":13:6: times must increase"),
        ("a point past the end", head + voice("monaural", 'carrier = 200\nlevel = -20') + '[[voice.point]]\nat = 3\nlevel = -10\n', [], 1,
         r":9:1: this point, at 0:03, is past the sequence's end, its duration \(0:02\)"),
        ("a waveform on a noise voice", head + voice("noise", 'level = -20', 'colour = "pink"\nwaveform = "square"\n'), [], 1,
         r":7:12: only a tone or a bell has a waveform"),
        ("a waveform there is not", head + voice("binaural", 'carrier = 200\nbeat = 4\nlevel = -20', 'waveform = "cosine"\n'), [], 1,
         r':6:12: waveform is "sine", "square", "triangle" or "sawtooth"'),
        ("a pulse shape on a binaural voice", head + voice("binaural", 'carrier = 200\nbeat = 4\nlevel = -20', 'pulse_shape = { duty = 0.5 }\n'), [], 1,
         r":6:15: only an isochronic voice has a pulse_shape"),
        ("attack and release over the pulse", head + voice("isochronic", 'carrier = 200\npulse = 4\nlevel = -20', 'pulse_shape = { attack = 0.7, release = 0.5 }\n'),
         [], 1, r":6:15: a pulse's attack and release are shares of its time on, 0 or more and together up to 1"),
        ("a beat shape of one sample", head + voice("binaural", 'carrier = 200\nbeat = 4\nlevel = -20', 'beat_shape = [1]\n'), [], 1,
         r":6:14: beat_shape is a list of 2 to 1024 numbers"),
        ("a spin wider than 10 ms", head + voice("spin", 'width = 12000\nrate = 1\nlevel = -20', 'colour = "pink"\n'), [], 1,
         r":8:9: width = 12000 is outside its range, 0 to 10000"),
        ("the pair's beat off its 0.1 Hz steps", 'duration = 2\n[start]\nbeat = 7.83\n', [], 1,
         r":3:8: beat = 7.83: the processor's own pair is set in steps of 0.1 Hz"),
        ("the pair's carrier off its steps at a point", 'duration = 2\n[[point]]\nat = 1\ncarrier = 200.25\n', [], 1,
         r":4:11: carrier = 200.25: the processor's own pair is set in steps of 0.1 Hz"),
        ("--set beat off the steps", head, ["--set", "beat=7.83"], 2, r"--set beat=7.83: .*the processor's own pair is set in steps of 0.1 Hz"),
    ]
    for i, (what, text, args, code, pattern) in enumerate(refusals):
        args = [write_sequence(folder, "refused%d.toml" % i, text), "-o", out] + args
        expect_refusal(program, folder, what, args, r"refused%d\.toml" % i + pattern if code == 1 else pattern, output=out)
        check(run(program, *args).returncode == code, "%s: exit code not %d" % (what, code))
    render(program, folder, "on-the-steps.toml", 'duration = 1\n[start]\ncarrier = 200.1\nbeat = 7.8\n', "--set", "beat=0.7")
    print("%d refusals, each one line with its place; values on the 0.1 Hz steps are taken" % len(refusals))


# ---------------------------------------------------------------- .sbg files

def tone_set(text):
    """A file of one tone-set, its specs on the last line of `text` (option
    lines before them): in over 0:00-0:30, steady to 1:30, out by 2:00."""
    options, newline, specs = text.rpartition("\n")
    return options + newline + "t: " + specs + "\noff: -\nNOW t\n+00:02 off\n"


# White, pink and brown noise at amplitude 100: RMS in dBFS.
NOISE_AT_100 = {"white": -4.77, "pink": -16.18, "brown": -22.60}


def seconds(text):
    value = 0.0
    for part in str(text).split(":"):
        value = value * 60 + float(part)
    return value


def sbg(program, folder):
    # Tone-sets: in the steady middle (0:40 to 1:20) each ear is the tones
    # asked, sample for sample, over the noise asked at its RMS.
    # Rows: what, the specs (after any option lines), each ear's tones (Hz,
    # amplitude, pulse rate or None), the noise's RMS (dBFS) or None.
    steady = slice(40 * RATE, 80 * RATE)
    frames = 40 * RATE
    stereo = np.stack([0.5 * sine(1000, 120 * RATE), 0.5 * sine(700, 120 * RATE)])
    write_wav(os.path.join(folder, "soundtrack.wav"), RATE, 2, stereo.T.ravel(), float32=True)
    pink_at_40 = NOISE_AT_100["pink"] + 20 * np.log10(0.4)
    cases = [
        ("C+B: the higher tone left", "200+10/20", [(205, .2, None)], [(195, .2, None)], None),
        ("C-B: the lower tone left", "200-10/20", [(195, .2, None)], [(205, .2, None)], None),
        ("sine: and fractions", "sine:150.5+7.83/30", [(154.415, .3, None)], [(146.585, .3, None)], None),
        ("a plain tone", "440/10", [(440, .1, None)], [(440, .1, None)], None),
        ("isochronic", "1000@7.5/40", [(1000, .4, 7.5)], [(1000, .4, 7.5)], None),
        ("three tones, 60 in all", "200+10/30 300-4/20 sine:500/10",
         [(205, .3, None), (298, .2, None), (500, .1, None)], [(195, .3, None), (302, .2, None), (500, .1, None)], None),
        ("120 in all: normalised", "200+10/60 300/60", [(205, .5, None), (300, .5, None)], [(195, .5, None), (300, .5, None)], None),
        ("-N and -V 80", "-N\n-V 80\n" + "200+10/60 300/60", [(205, .48, None), (300, .48, None)], [(195, .48, None), (300, .48, None)], None),
        ("-V 50 after normalising", "-V 50\n" + "200+10/60 300/60", [(205, .25, None), (300, .25, None)], [(195, .25, None), (300, .25, None)], None),
        ("-V 50, options taken", "-SE\n-Q -S -E\n-w sine\n-V 50\n" + "200+10/40", [(205, .2, None)], [(195, .2, None)], None),
        ("white/50", "white/50", [], [], NOISE_AT_100["white"] - 6.02),
        ("pink/50", "pink/50", [], [], NOISE_AT_100["pink"] - 6.02),
        ("brown/50", "brown/50", [], [], NOISE_AT_100["brown"] - 6.02),
        ("noise counts in normalising", "pink/50 200+10/75", [(205, .6, None)], [(195, .6, None)], pink_at_40),
        ("sixteen tones", " ".join("%d/5" % hz for hz in range(100, 900, 50)),
         [(hz, .05, None) for hz in range(100, 900, 50)], [(hz, .05, None) for hz in range(100, 900, 50)], None),
        ("mix/50: the soundtrack at half", "-m soundtrack.wav\n" + "mix/50 200+10/20",
         [(1000, .25, None), (205, .2, None)], [(700, .25, None), (195, .2, None)], None),
        ("-V 50 scales the soundtrack too", "-V 50\n-m soundtrack.wav\n" + "mix/50 200+10/20",
         [(1000, .125, None), (205, .1, None)], [(700, .125, None), (195, .1, None)], None),
        ("0.00+0.00/0 holds a place silent", "0.00+0.00/0 200+10/20", [(205, .2, None)], [(195, .2, None)], None),
        ("-I: start, duty, attack, release, a straight edge", "-I s=0.1:d=0.3:a=0.2:r=0.3:e=1\n" + "300@4/40",
         [(300, .4, (4, .1, .3, .2, .3, 1))], [(300, .4, (4, .1, .3, .2, .3, 1))], None),
        ("-I: a pulse that wraps round, hard edges", "-I s=0.9:d=0.3:a=0:r=0:e=0\n" + "300@4/40",
         [(300, .4, (4, .9, .3, 0, 0, 0))], [(300, .4, (4, .9, .3, 0, 0, 0))], None),
        ("-I d=1: a steady tone", "-I d=1\n" + "300@4/40", [(300, .4, None)], [(300, .4, None)], None),
        ("-I e=3: smootherstep", "-I e=3\n" + "300@4/40", [(300, .4, (4, .0485, .403, .5, .5, 3))], [(300, .4, (4, .0485, .403, .5, .5, 3))], None),
        ("a bell counts in normalising", "200+10/40 bell+500/80", [(205, 1 / 3, None)], [(195, 1 / 3, None)], None),
        ("Latin-1 in comments is taken", "# caf\udce9 au lait\n## caf\udce9\n" + "200+10/20 # d\udce9j\udce0", [(205, .2, None)], [(195, .2, None)], None),
    ]
    for i, (what, specs, left, right, noise) in enumerate(cases):
        audio = render(program, folder, "set%d.sbg" % i, tone_set(specs))
        check(audio.shape[1] == 120 * RATE, "%s: %d frames, want 2:00" % (what, audio.shape[1]))
        figures = []
        for ear, tones in ((0, left), (1, right)):
            expected = sum((a * ((pulse_envelope(p[0], frames, steady.start, *p[1:]) if isinstance(p, tuple) else pulse_envelope(p, frames, steady.start)) if p else 1)
                        * sine(hz, frames, steady.start) for hz, a, p in tones),
                           np.zeros(frames))
            residual = audio[ear][steady] - expected
            if tones:
                heard = frequency(audio[ear], 60.0, 10.0)
                hz, a, pulse = min(tones, key=lambda t: abs(t[0] - heard))
                level = np.max(np.abs(audio[ear][steady])) if pulse else amplitude(audio[ear], hz, 60.0, 10.0)
                figures.append("%.3f Hz at %.4f%s" % (heard, level, " (peak, pulsed)" if pulse else ""))
            if noise is None:
                error = np.max(np.abs(residual))
                check(error < 1e-5, "%s: %s ear off the tones asked by %.2e" % (what, "left" if ear == 0 else "right", error))
            else:
                figures.append("noise %.2f dBFS (want %.2f)" % (rms_db(residual), noise))
                check(abs(rms_db(residual) - noise) < 0.3, "%s: the noise at %.2f dBFS, want %.2f" % (what, rms_db(residual), noise))
        if noise is not None and not left:
            check(np.array_equal(audio[0], audio[1]), what + ": the ears' noise differs")
        print("%-31s %s" % (what[:31], "; ".join(figures)))

    # Blocks (nested), times relative to a block's start, a sum of times, and
    # clock times past midnight with -T: where the points land, and the length.
    timing = [
        ("blocks", "a: 200+10/40\nc: 200+10/10\noff: -\nblk: {\n +00:00:30 c\n +00:01 a\n}\nouter: {\n +00:00 blk\n +00:03 c\n}\n"
         "NOW a\n+00:02 outer\nNOW+00:06+00:00:30 off\n", 390, None, [30, 120, 180, 210, 270, 330, 360, 390]),
        ("clock times", "-T 00:00\na: 200+10/40\nc: 200+10/10\noff: -\n23:58 a\n23:59:30 c\n00:01 a\n00:02 off\n",
         240, 120, [30, 60, 120, 150, 210, 240]),
        # +hh:mm counts from the last absolute time, not from NOW+00:01.
        ("+ counts from NOW, not the line before", "a: 200+10/40\nc: 200+10/10\noff: -\nNOW+00:01 a\n+00:02 c\n+00:03 off\n",
         120, None, [30, 90, 120]),
        # -L is the run's length from -T; -E in the file overrides it.
        ("-L from -T", "-L 0:02 -T 14:00\na: 200+10/40\nc: 200+10/10\noff: -\n13:00 a\n14:00 c\n15:00 off\n",
         3600 + 120, 3600, [30, 3570, 3630, 3720]),
        ("-SE overrides -L", "-SE -L 0:01\na: 200+10/40\noff: -\nNOW a\n+00:03 off\n", 180, None, [30, 150, 180]),
        ("an isochronic tone glides to its next carrier and pulse without =", "a: 150@8/40\nb: 140@6/40\noff: -\nNOW a\n+00:02 b\n+00:04 off\n",
         240, None, [30, 90, 150, 210, 240]),
    ]
    for what, text, length, start, times in timing:
        audio = render(program, folder, what + ".sbg", text)
        printed = tomllib.loads(run(program, "--print", os.path.join(folder, what + ".sbg")).stdout)
        points = [round(seconds(p["at"]), 6) for p in printed["voice"][0]["point"]]
        begins = seconds(printed["from"]) if "from" in printed else None
        print("%s: points at %s s, %s long, from %s" % (what, points, printed["duration"], printed.get("from", "the start")))
        check(len(printed["voice"]) == 1 and points == times, "%s: points at %s, want %s" % (what, points, times))
        check(seconds(printed["duration"]) == length and begins == start, "%s: duration %s from %s" % (what, printed["duration"], begins))
        check(audio.shape[1] == (length - (start or 0)) * RATE, "%s: rendered %.2f s" % (what, audio.shape[1] / RATE))

    # Refusals: the token's line and column, exit 1, nothing written.
    out = os.path.join(folder, "refused.wav")
    ends = "off: -\nNOW t\n+00:02 off\n"
    refusals = [
        ("a spin past 10 ms", "t: spin:12000+4/50\n" + ends, r":1:4: \"spin:12000\+4/50\": a spin swings up to 10000 microseconds"),
        ("a waveform on noise", "t: square:pink/50\n" + ends, r":1:4: \"square:pink/50\": noise takes no waveform"),
        ("a bell without its frequency", "t: 200+4/20 bell/20\n" + ends, r":1:13: \"bell/20\": a bell is written bell\+F/A"),
        ("a waveform used before it is defined", "t: wave07:200+4/20\n" + ends, r":1:4: \"wave07:200\+4/20\": no wave07: line defines"),
        ("more than 128 voices", "".join("s%d: %s\n" % (i, " ".join([k] * 16)) for i, k in enumerate(
            ["200+4/5", "square:200+4/5", "triangle:200+4/5", "sawtooth:200+4/5", "200@4/5", "pink/5", "white/5", "brown/5", "spin:100+1/5"]))
         + "off: -\nNOW s0\n" + "".join("+00:%02d s%d\n" % (2 * i, i) for i in range(1, 9)) + "+00:18 off\n",
         r":19:1: this time line makes the file play more than 128 voices"),
        ("a waveform of one sample", "wave01: 5\nt: 200+4/20\n" + ends, r":1:1: \"wave01\": a waveform needs two samples or more"),
        ("-I a+r over 1", "-I a=0.7:r=0.5\nt: 300@4/20\n" + ends, r":1:4: \"a=0\.7:r=0\.5\": a pulse's attack and release are shares of its time on, 0 or more and together up to 1"),
        ("-I e=4", "-I e=4\nt: 300@4/20\n" + ends, r":1:4: \"e=4\": -I's e is 0, 1, 2 or 3"),
        ("-I x=1", "-I x=1\nt: 300@4/20\n" + ends, r":1:4: \"x=1\": -I takes s=start:d=duty"),
        ("a mix effect", "t: mix/50 mixpulse:8/50\n" + ends, r":1:11: \"mixpulse:8/50\": the mix effect mixpulse: is not read here"),
        ("a custom envelope's definition", "custom00: e=2 0 0.1 0.9 1 1 0.9 0.1 0\nt: 200+4/20\n" + ends,
         r":1:1: \"custom00\": the definition of a custom envelope \(custom00:\) is not read here"),
        ("custom noise", "t: noise03/20\n" + ends, r":1:4: \"noise03/20\": custom spectral noise \(noise03\) is not read here"),
        ("parameters after an isochronic tone", "t: 300@10/20:s=0.1\n" + ends, r":1:4: .*a tone with parameters after its amplitude is not read here"),
        ("a token of 100 000 bytes, cut in the message", "t: 200+4/20 " + "7" * 100000 + "\n" + ends, r":1:13: \"7{40}\u2026\": a tone ends in /A, its amplitude"),
        ("a byte that is not UTF-8, by its column", "t\udced\udca0\udc80: 200+4/20\n" + ends, r":1:2: the byte 0xED is not UTF-8 text"),
        ("-p", "-p drop 00ds+\nt: 200+4/20\n" + ends, r":1:1: \"-p\": a -p program \(\"drop\"\) is not read here"),
        ("-r", "-r 44100\nt: 200+4/20\n" + ends, r":1:1: \"-r\": this option is not read here"),
        ("-w other", "-w cosine\nt: 200+4/20\n" + ends, r":1:4: \"cosine\": -w takes sine, square, triangle or sawtooth"),
        ("-V over 100", "-V 120\nt: 200+4/20\n" + ends, r":1:4: -V takes a level from 0 to 100"),
        ("an unknown tone-set", "t: 200+4/20\n" + ends + "+00:01 nope\n", r":5:8: no tone-set or block is called \"nope\""),
        ("an amplitude over 100", "t: 200+4/100.5\n" + ends, r":1:4: \"200\+4/100\.5\": the amplitude after / is a number from 0 to 100"),
        ("a beat over 100 Hz", "t: 200+101/50\n" + ends, r":1:4: .*the beat or pulse rate is up to 100 Hz"),
        ("17 tones", "t: " + "200+4/5 " * 17 + "\n" + ends, r":1:132: a tone-set holds up to 16 tones"),
        ("a fade not in the subset", "t: 200+4/20\noff: -\nNOW >< t\n+00:02 off\n", r":3:5: \"><\": this fade is not read here"),
        ("a block with no }", "t: 200+4/20\noff: -\nb: {\n +00:01 t\n", r":3:1: this block has no } to end it"),
        ("NOW and clock times", "t: 200+4/20\noff: -\nNOW t\n12:00 off\n", r":4:1: this file mixes NOW and clock times"),
        ("a clock time in a block", "t: 200+4/20\noff: -\nb: {\n 12:00 t\n}\nNOW b\n+00:02 off\n", r":4:2: a block's times are relative"),
        ("a time line out of order", "t: 200+4/20\n" + ends + "NOW+00:01 t\n", r":5:1: this time line comes at or before the one before it"),
        ("a tone-set defined twice", "t: 200+4/20\nt: 300+4/20\n" + ends, r":2:1: \"t\" is defined twice"),
        ("the last tone-set plays on", "t: 200+4/20\nNOW t\n", r":2:1: the last tone-set plays on with no end"),
        ("past 24 hours", "t: 200+4/20\noff: -\nNOW t\n+25:00 off\n", r":4:1: the file lasts 25:00:00, longer than the 24 hours a run may last"),
        ("-L past 24 hours", "-L 25:00\nt: 200+4/20\nNOW t\n", r":1:4: the file lasts 25:00:00, longer than the 24 hours"),
        ("-m with no mix/ anywhere", "-m track.wav\n" + "t: 200+4/20\n" + ends, r":1:4: -m names a soundtrack, but no tone-set plays it"),
        ("a pulse of 0", "t: 200@0/40\n" + ends, r":1:4: \"200@0/40\": the pulse rate after @ is above 0"),
        ("an escape in a token, shown", "t: 200+4/20 \x1b]0;x\x07/10\n" + ends, r":1:13: \"\\x1b\]0;x\\x07/10\""),
        ("nothing after the start", "off: -\nNOW off\n", r":2:1: nothing plays: the file ends where it starts"),
    ]
    for i, (what, text, pattern) in enumerate(refusals):
        args = [write_sequence(folder, "refused%d.sbg" % i, text), "-o", out]
        expect_refusal(program, folder, what, args, r"refused%d\.sbg" % i + pattern, output=out)
        check(run(program, *args).returncode == 1, what + ": exit code not 1")
    print("%d refusals, each naming its token's line and column" % len(refusals))

    # Read as they should be: a byte-order mark first; white noise at 100
    # within the ±1 limit; a length between two frames printed so that the
    # TOML renders the same frames; a tone above half the rate refused.
    render(program, folder, "bom.sbg", "\ufeff" + "t: 200+10/40\n" + ends)
    white = run(program, write_sequence(folder, "white.sbg", "t: white/100\n" + ends), "-o", out, "--rate", "48000", "--force")
    check(white.returncode == 0 and "nothing clipped" in white.stdout, "white/100: %r" % white.stdout)
    odd = write_sequence(folder, "odd.sbg", "t: 200+10/40\nNOW t\n")
    printed = write_sequence(folder, "odd.toml", run(program, "--print", odd, "--duration", "1.0000104170").stdout)
    for source in (odd, printed):
        check(run(program, source, "-o", source + ".wav", "--duration", "1.0000104170", "--rate", "48000", "--bits", "32", "--quiet").returncode == 0, source)
    check(read_wav(odd + ".wav")[1].shape == read_wav(printed + ".wav")[1].shape, "a length between frames, printed: another length")
    expect_refusal(program, folder, "a tone above half the rate",
                   [write_sequence(folder, "high.sbg", "t: 5000/40\n" + ends), "-o", out, "--rate", "8000", "--force"],
                   r"a monaural voice \(tone 5000\) reaches 5000 Hz, which 8000 Hz cannot carry")
    os.remove(out)

    # A soundtrack shorter than the file ends the run with it, saying so.
    write_wav(os.path.join(folder, "short.wav"), RATE, 2, np.tile(0.5 * sine(1000, 50 * RATE), (2, 1)).T.ravel(), float32=True)
    short = render(program, folder, "short.sbg", "-m short.wav\nt: mix/50 200+10/20\noff: -\nNOW t\n+00:03 off\n")
    check(short.shape[1] == 50 * RATE, "a shorter soundtrack: %.2f s rendered, want 50" % (short.shape[1] / RATE))
    said = run(program, os.path.join(folder, "short.sbg"), "-o", out, "--rate", RATE, "--force").stderr
    check("short.wav: the soundtrack ends at 0:50, before the sequence does" in said, "no notice of the soundtrack's end: %r" % said)
    # -N over 100: held at the limit, not wrapped round.
    loud = render(program, folder, "loud.sbg", tone_set("-N\n200+10/60 300/60"))
    check(np.max(np.abs(loud)) <= 1.0 and np.mean(np.abs(loud[:, 40 * RATE:80 * RATE]) >= 0.999) > 0.05,
          "-N at 120: peak %.3f, not held at the limit" % np.max(np.abs(loud)))
    # The largest file taken prints as TOML that reads back.
    big = lambda name, base: name + ": " + " ".join("%.9f+%.9f/6.123456789" % (base + 37.123456789 * i, 1.512345678 + i * 0.37) for i in range(16))
    lines = [big("a", 100.512345678), big("b", 111.251234567), "off: -", "NOW a"]
    lines += ["+%02d:%02d:%02d %s" % (m * 20 // 3600, m * 20 // 60 % 60, m * 20 % 60, "ab"[m % 2]) for m in range(1, 2300)] + ["+12:46:40 off"]
    large = write_sequence(folder, "large.sbg", "\n".join(lines) + "\n")
    printed = run(program, "--print", large)
    check(printed.returncode == 0, "the largest file: %s" % printed.stderr.strip())
    again = write_sequence(folder, "large.toml", printed.stdout)
    result = run(program, again, "-o", out, "--rate", RATE, "--duration", "1", "--force", "--quiet")
    check(result.returncode == 0, "the largest file printed (%d bytes) is refused: %s" % (len(printed.stdout), result.stderr.strip()))
    print("a soundtrack of 0:50 ends the run there; -N at 120 held at the limit; the largest file prints as %.1f MB of TOML that reads back"
          % (len(printed.stdout) / 1e6))

    kinds(program, folder, out)

    # Changes between time lines, measured at their edges and middles.
    # Rows: what, the time lines, more arguments, the length, then (time, ear,
    # Hz, amplitude) checks; where the amplitude is 0.05 or more, the frequency
    # is checked too.
    sets = "a: 200+10/40\nc: 200+10/10\nd: 300+4/20\ne: 300-4/20\nf: 200+10/40 300-4/20\np: 205/40\ng: 300@4/20\noff: -\n"
    A = 205  # a and c in the left ear; d there is 302 Hz, e 298 Hz
    changes = [
        ("the first tone-set fades in; the last time line ends it", "NOW a\n+00:02 off\n", [], 120,
         [(0, 0, A, 0.0), (15, 0, A, .2), (30, 0, A, .4), (90, 0, A, .4), (105, 0, A, .2), (119.9, 0, A, 0.0)]),
        ("new frequencies: out before, in after", "NOW a\n+00:02 d\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, A, .2), (120, 0, A, 0.0), (120, 0, 302, 0.0), (135, 0, 302, .1), (150, 0, 302, .2), (150, 1, 298, .2)]),
        ("the same frequencies: a ramp across", "NOW a\n+00:02 c\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, A, .325), (120, 0, A, .25), (135, 0, A, .175), (150, 0, A, .1)]),
        ("one = fades through: both sides must slide", "NOW -= a\n+00:02 d\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, A, .2), (120, 0, A, 0.0), (135, 0, 302, .1), (150, 0, 302, .2)]),
        ("== slides over the minute, through the beat's sign", "NOW -= a\n+00:02 =- e\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, 228.25, .35), (120, 0, 251.5, .3), (120, 1, 248.5, .3), (150, 0, 298, .2), (150, 1, 302, .2)]),
        ("-> ramps from its line to the next; a first line with -> starts at once", "NOW a ->\n+00:02 c\n+00:04 off\n", [], 240,
         [(1, 0, A, .3975), (30, 0, A, .325), (60, 0, A, .25), (90, 0, A, .175), (150, 0, A, .1)]),
        ("-> slides without =", "NOW a ->\n+00:02 d\n+00:04 off\n", [], 240,
         [(30, 0, 229.25, .35), (60, 0, 253.5, .3), (60, 1, 246.5, .3), (120.2, 0, 302, .2), (150, 0, 302, .2)]),
        ("-> fades a new tone in over all of it", "NOW off ->\n+00:02 d\n+00:04 off\n", [], 240,
         [(30, 0, 302, .05), (60, 0, 302, .1), (119, 0, 302, .1983), (150, 0, 302, .2)]),
        ("-> into another kind in a place: out over the first half", "NOW a ->\n+00:02 g\n+00:04 off\n", [], 240,
         [(30, 0, A, .2), (59, 0, A, .0067), (90, 0, A, 0.0), (150, 0, A, 0.0)]),
        ("the change into a -> line: the 30 s before it", "NOW a\n+00:02 d ->\n+00:05 a\n+00:06 off\n", [], 360,
         [(90, 0, A, .4), (97.5, 0, A, .2), (105, 0, A, 0.0), (112.5, 0, 302, .1), (120, 0, 302, .2), (210, 0, 253.5, .3), (300, 0, A, .4)]),
        ("C/A slides into C+B/A", "NOW -= p\n+00:02 =- a\n+00:04 off\n", [], 240,
         [(60, 0, A, .4), (60, 1, A, .4), (120, 0, A, .4), (120, 1, 200, .4), (150, 1, 195, .4)]),
        ("< fades out and in", "NOW a\n+00:02 <- c\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, A, .2), (120, 0, A, 0.0), (135, 0, A, .05), (150, 0, A, .1)]),
        ("> before does the same", "NOW -> a\n+00:02 c\n+00:04 off\n", [], 240,
         [(90, 0, A, .4), (105, 0, A, .2), (120, 0, A, 0.0), (135, 0, A, .05), (150, 0, A, .1)]),
        # Time lines under a minute apart: a change runs from where the one
        # before ended to the next line (the first from silence to 30 s before
        # the next), split in its middle.
        ("a change cut short by the fade-in", "NOW a\n+00:00:40 c\n+00:02:40 off\n", [], 160,
         [(5, 0, A, .3), (20, 0, A, .35), (45, 0, A, .225), (70, 0, A, .1), (100, 0, A, .1)]),
        ("a tone-set shorter than a minute: in, then out", "NOW a\n+00:00:20 off\n", [], 20,
         [(1, 0, A, .384), (5, 0, A, .32), (10, 0, A, .24), (15, 0, A, .16)]),
        ("cut short on both sides", "NOW a\n+00:00:40 c\n+00:01 off\n", [], 60,
         [(5, 0, A, .3), (20, 0, A, .34), (35, 0, A, .25), (50, 0, A, .16), (59, 0, A, .106)]),
        ("-L: the last tone-set plays on, cut at the end", "-L 00:03\nNOW a\n", [], 180,
         [(120, 0, A, .4), (150, 0, A, .4), (179.8, 0, A, .4)]),
        ("--duration does the same", "NOW a\n", ["--duration", "2:30"], 150,
         [(120, 0, A, .4), (149.8, 0, A, .4)]),
        ("a cut during a slide follows it", "NOW a ->\n+00:04 d\n+00:05 off\n", ["--duration", "3:00"], 180,
         [(120, 0, 253.5, .3), (120, 1, 246.5, .3), (179, 0, 277.35, .2508)]),
    ]
    failed = []  # every row is measured, so that one wrong change does not hide another
    for i, (what, lines, args, length, points) in enumerate(changes):
        try:
            audio = render(program, folder, "change%d.sbg" % i, sets + lines, *args)
            check(audio.shape[1] == length * RATE, "%s: %.2f s long, want %d" % (what, audio.shape[1] / RATE, length))
            heard = [(amplitude(audio[ear], hz, at), frequency(audio[ear], at) if want >= 0.05 else None) for at, ear, hz, want in points]
            print("%s: %s" % (what, ", ".join("%g s %.4f%s" % (p[0], a, "" if f is None else " at %.2f Hz" % f) for p, (a, f) in zip(points, heard))))
            for (at, ear, hz, want), (level, f) in zip(points, heard):
                check(abs(level - want) < 0.004, "%s: %.2f Hz at %g s has amplitude %.4f, want %.4f" % (what, hz, at, level, want))
                check(f is None or abs(f - hz) < 0.3, "%s: the tone at %g s is at %.2f Hz, want %.2f" % (what, at, f or 0, hz))
        except Failure as failure:
            failed.append(str(failure))
    check(not failed, "; ".join(failed))


def kinds(program, folder, out):
    """Waveforms, bells, spinning noise and custom waveforms, measured as the
    reference program sounds them; the spin's delay as its manual describes it."""
    # Waveforms: each harmonic at its Fourier series' level, and nothing else:
    # no harmonic past half the rate folds back.
    laws = {"square": lambda k: 4 / (np.pi * k) if k % 2 else 0.0,
            "triangle": lambda k: 8 / (np.pi * k) ** 2 if k % 2 else 0.0,
            "sawtooth": lambda k: 2 / (np.pi * k)}
    n = np.arange(40 * RATE, 50 * RATE)
    for name, law in laws.items():
        for hz in (237, 1730):  # (not dividing the rate: what folds back lands between harmonics)
            audio = render(program, folder, "%s%d.sbg" % (name, hz), tone_set("%s:%d/40" % (name, hz)))
            ks = np.arange(1, int(0.5 * RATE / hz) + 1)
            basis = np.concatenate([np.stack([np.sin(2 * np.pi * k * hz * n / RATE), np.cos(2 * np.pi * k * hz * n / RATE)], 1) for k in ks], 1)
            fit, *_ = np.linalg.lstsq(basis, audio[0][n], rcond=None)
            levels = np.hypot(fit[0::2], fit[1::2])
            residual = np.sqrt(np.mean(np.square(audio[0][n] - basis @ fit)))
            for k, level in zip(ks, levels):
                if k * hz < 0.34 * RATE:
                    check(abs(level - 0.4 * law(k)) < 0.002, "%s at %d Hz: harmonic %d at %.4f, want %.4f" % (name, hz, k, level, 0.4 * law(k)))
            check(residual < 2e-4, "%s at %d Hz: %.1e RMS that is no harmonic (folded back?)" % (name, hz, residual))
            print("%s at %d Hz: harmonics %s; the rest %.1f dB under the tone" % (name, hz, " ".join("%.4f" % x for x in levels[:5]), 20 * np.log10(residual / 0.4)))

    # A bell: from its time line's frame, at its level, falling as the
    # reference's does (measured there at 0.5, 1 and 2 s, and gone by 3.2 s).
    audio = render(program, folder, "bell.sbg", "b: bell+500/40\noff: -\nNOW off\n+00:01 b\n+00:02 off\n")
    left = audio[0]
    onset = int(np.argmax(np.abs(left) > 1e-6))
    check(np.array_equal(left, audio[1]), "a bell differs between the ears")
    check(onset == 60 * RATE + 1, "the bell starts at frame %d, want %d (its sine's first frame is 0)" % (onset, 60 * RATE + 1))
    # (The reference's level falls in steps of 50 ms: it is measured in their middles.)
    heard = {at: amplitude(left, 500, 60 + at, 0.01) for at in (0.01, 0.525, 1.025, 2.025)}
    for at, want in ((0.01, 0.4), (0.525, 0.1665), (1.025, 0.0688), (2.025, 0.0107)):
        check(abs(heard[at] - want) < 0.002, "the bell %.3f s after it rings: %.4f, want %.4f" % (at, heard[at], want))
    check(np.max(np.abs(left[int(63.3 * RATE):])) == 0.0, "the bell still sounds 3.3 s after it rang")
    print("a bell: from frame %d; %s" % (onset, ", ".join("%g s %.4f" % kv for kv in heard.items())))

    # Spinning noise: its colour's level in each ear, the ears delayed
    # opposite ways by up to the width (600 us apart at the swing's ends).
    spin = write_sequence(folder, "spin.sbg", "s: wspin:300+0.5/40\noff: -\nNOW s\n+00:02 off\n")
    result = run(program, spin, "-o", spin + ".wav", "--rate", "48000", "--bits", "32", "--force", "--quiet")
    check(result.returncode == 0, result.stderr)
    rate, audio = read_wav(spin + ".wav")
    levels = [rms_db(audio[e][40 * rate:50 * rate]) for e in (0, 1)]
    want = NOISE_AT_100["white"] + 20 * np.log10(0.4)
    check(all(abs(level - want) < 0.4 for level in levels), "wspin at 40: %.2f and %.2f dBFS, want %.2f" % (*levels, want))
    lags = []
    for at, expected in ((40.5, 600), (41.0, 0), (41.5, -600), (42.5, 600)):
        a, b = (audio[e][int((at - 0.01) * rate):int((at + 0.01) * rate)] for e in (0, 1))
        span = 60
        c = np.array([np.dot(a[span:-span], b[span + k:len(b) - span + k]) for k in range(-span, span + 1)])
        i = int(np.argmax(c))
        lag = -(i - span + 0.5 * (c[i - 1] - c[i + 1]) / (c[i - 1] - 2 * c[i] + c[i + 1])) / rate * 1e6  # (the left ear behind the right)
        lags.append(lag)
        check(abs(lag - expected) < 25, "the spin at %g s: the left ear %.0f us behind the right, want %d" % (at, lag, expected))
    print("wspin:300+0.5/40: %.2f / %.2f dBFS; the left ear behind by %s us" % (*levels, ", ".join("%.0f" % x for x in lags)))

    # A custom waveform: its samples, smoothed, are the amplitude over each
    # beat, from silence to the tone's level (the reference's mean: 0.392).
    audio = render(program, folder, "wave.sbg", tone_set("wave00: 0 5.5 10 8 10 7.2 4.7 2\n" + "wave00:200+4/50"))
    x = audio[0][40 * RATE:50 * RATE]
    spectrum = np.fft.fft(x)
    spectrum[len(x) // 2:] = 0
    envelope = np.abs(np.fft.ifft(2 * spectrum))[RATE:-RATE] / 0.5
    period = RATE // 4
    drift = np.max(np.abs(envelope[period:] - envelope[:-period]))
    check(abs(envelope.min()) < 0.01 and abs(envelope.max() - 1) < 0.01 and abs(envelope.mean() - 0.392) < 0.01 and drift < 0.01,
          "wave00: its envelope from %.3f to %.3f, mean %.3f, %.3f off its beat's period" % (envelope.min(), envelope.max(), envelope.mean(), drift))
    print("wave00:200+4/50: the amplitude over each beat from %.3f to %.3f, mean %.3f" % (envelope.min(), envelope.max(), envelope.mean()))
    # In any units: samples moved and scaled sound the same.
    shifted = [render(program, folder, "wave%d.sbg" % i, tone_set("wave01: %s\n" % samples + "wave01:200+4/50"))
               for i, samples in enumerate(("0 0 0 0 1", "100 100 100 100 101", "-5 -5 -5 -5 95"))]
    check(all(np.array_equal(shifted[0], x) for x in shifted[1:]), "wave01's samples moved or scaled sound otherwise")


if __name__ == "__main__":
    sys.exit(run_scenario({"voices": voices, "sbg": sbg}, "orvantel-voices-"))
