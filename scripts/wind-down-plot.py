#!/usr/bin/python3
"""Renders the README's wind-down example with stand-ins for its two
recordings (rain: noise with drops; the sea: brown noise that swells every
ten seconds), checks what it holds (the layers where they should be, each
bell at its pitch, the words where they are spoken) and plots each ear's
level over the twenty minutes, with the cues marked.

    wind-down-plot.py <orvantel-render> <README.md> <out.png>
"""

import os
import re
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def write_wav(path, rate, audio):
    data = (np.clip(audio, -1, 1) * 32767).astype("<i2").tobytes()
    channels = audio.shape[1]
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
              + (1).to_bytes(2, "little") + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
              + (rate * 2 * channels).to_bytes(4, "little") + (2 * channels).to_bytes(2, "little") + (16).to_bytes(2, "little")
              + b"data" + len(data).to_bytes(4, "little"))
    with open(path, "wb") as f:
        f.write(header + data)


def read_float_wav(path):
    data = open(path, "rb").read()
    at = data.find(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2).astype(np.float64)


def shaped_noise(rng, n, rate, slope, low):
    """Stereo noise whose spectrum falls `slope` dB an octave above `low`
    Hz, made in the frequency domain: it runs on from its end into its
    start, as a recording cut to loop does."""
    f = np.fft.rfftfreq(n, 1 / rate)
    shape = np.where(f < low, (f / low) ** 2, (np.maximum(f, low) / low) ** (slope / 6.02))
    spectrum = (rng.standard_normal((len(f), 2)) + 1j * rng.standard_normal((len(f), 2))) * shape[:, None]
    noise = np.fft.irfft(spectrum, n, axis=0)
    return noise / np.sqrt(np.mean(noise ** 2))


def stand_ins(folder, render):
    """rain.flac and sea.flac, at 44.1 kHz, as the recordings would be."""
    rng = np.random.default_rng(7)
    rate = 44100
    # Rain: a hiss with a drop here and there, 30 s of it.
    n = 30 * rate
    drops = np.zeros((n, 2))
    for at in rng.integers(0, n - 400, 900):
        drops[at:at + 400, rng.integers(0, 2)] += np.exp(-np.arange(400) / 60) * np.sin(np.arange(400) * 0.9) * rng.uniform(0.5, 1.5)
    rain = shaped_noise(rng, n, rate, -3, 400) + drops
    # The sea: low noise swelling every ten seconds, 60 s of it.
    n = 60 * rate
    swell = 0.35 + 0.65 * np.sin(np.pi * np.arange(n) / (10 * rate)) ** 2
    sea = shaped_noise(rng, n, rate, -6, 60) * swell[:, None]
    for name, audio in (("rain", rain), ("sea", sea)):
        wav = os.path.join(folder, name + ".wav")
        # At -20 dBFS RMS, as recordings of such things are.
        audio = audio * (0.1 / np.sqrt(np.mean(audio ** 2)))
        write_wav(wav, rate, audio / max(1.0, np.abs(audio).max()))
        # The render tool itself writes the FLAC: the input passes through as it is.
        subprocess.run([render, "--input", wav, "--set", "mix=0", "--fade", "0", "-o", os.path.join(folder, name + ".flac"), "--quiet"], check=True)


def band_level(audio, at, hz, width=0.5):
    """The level (dB) of a sine at `hz` over `width` seconds from `at`."""
    part = audio[int(at * RATE):int((at + width) * RATE), 0]
    window = np.hanning(len(part))
    spectrum = np.abs(np.fft.rfft(part * window)) * 2 / window.sum()
    k = int(round(hz * len(part) / RATE))
    return 20 * np.log10(max(spectrum[k - 2:k + 3].max(), 1e-9))


def rms_db(audio, start, end):
    part = audio[int(start * RATE):int(end * RATE)]
    return 20 * np.log10(max(np.sqrt(np.mean(part ** 2)), 1e-9))


def main():
    render, readme, out = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    text = open(readme, encoding="utf-8").read()
    block = re.search(r"```toml\n(# Wind-down:.*?)```", text, re.S)
    check(block is not None, "the README has no wind-down example")
    with tempfile.TemporaryDirectory() as work:
        sequence = os.path.join(work, "wind-down.toml")
        with open(sequence, "w", encoding="utf-8") as f:
            f.write(block.group(1))
        stand_ins(work, render)
        rendered = os.path.join(work, "wind-down.wav")
        subprocess.run([render, sequence, "-o", rendered, "--bits", "32", "--quiet"], check=True)
        audio = read_float_wav(rendered)
        check(len(audio) == 20 * 60 * RATE, "%d frames, want 20 minutes" % len(audio))

        # The rain alone, both beds at the crossing, the sea alone.
        rain, both, sea, end = rms_db(audio, 360, 420), rms_db(audio, 720, 730), rms_db(audio, 900, 960), rms_db(audio, 1199.9, 1200)
        print("levels: rain alone %.1f dB, both beds at 12:00 %.1f dB, the sea alone %.1f dB, the last 0.1 s %.1f dB" % (rain, both, sea, end))
        check(-40 < rain < -10 and -40 < sea < -6 and end < -50, "the beds are not where they should be")
        # Each bell at its pitch, well above what was there a second before.
        for at, hz in ((2, 528), (300, 396), (720, 264)):
            rise = band_level(audio, at + 0.05, hz) - band_level(audio, at - 1.0, hz)
            print("bell at %s s, %d Hz: %.1f dB above the second before" % (at, hz, rise))
            check(rise > 20, "no bell at %d Hz at %d s" % (hz, at))
        # The words: their peak where the cue's level puts it (a few dB
        # over, where the ducked bed adds to it), far above the bed's.
        for at, level in ((15, -10), (310, -11), (735, -12)):
            before = 20 * np.log10(np.abs(audio[int((at - 1.5) * RATE):int((at - 0.3) * RATE)]).max())
            words = 20 * np.log10(np.abs(audio[int(at * RATE):int((at + 3) * RATE)]).max())
            print("speech at %d s: peak %.1f dBFS (the cue's level %d), the bed's peak before %.1f dBFS" % (at, words, level, before))
            check(level - 0.5 < words < level + 3 and words > before + 3, "no words at %d s" % at)

        # Each ear's level, second by second, and the cues.
        seconds = np.arange(len(audio) // RATE)
        levels = np.array([[20 * np.log10(max(np.sqrt(np.mean(audio[s * RATE:(s + 1) * RATE, ch] ** 2)), 1e-6)) for ch in (0, 1)] for s in seconds])
        table = os.path.join(work, "levels.dat")
        np.savetxt(table, np.column_stack([seconds / 60, levels]))
        # (A bell and words a few seconds apart, at each phase.)
        cues = [(2 / 60, "bell, words"), (5.0, "bell, words"), (12.0, "bell, words")]
        arrows = "\n".join('set arrow from %f, graph 0 to %f, graph 1 nohead lc rgb "#c08000" dt 3\nset label "%s" at %f, graph 0.95 left offset 0.4,0 font ",9"'
                           % (t, t, name, t) for t, name in cues)
        script = f"""
            set terminal pngcairo size 900,360 font ",10"
            set output "{out}"
            set title "orvantel-render wind-down.toml: each ear's level, second by second"
            set xlabel "Time (minutes)"; set ylabel "RMS (dBFS)"; set grid
            set xrange [0:20]; set yrange [-60:0]
            set key bottom right
            {arrows}
            plot "{table}" using 1:2 with lines lw 1 title "left", "{table}" using 1:3 with lines lw 1 title "right"
        """
        subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
