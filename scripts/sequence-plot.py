#!/usr/bin/python3
"""Renders a sequence with orvantel-render and plots what the render holds:
the carrier and the beat, each measured every 20 seconds from the two ears'
tones, and the tone level.

    sequence-plot.py <orvantel-render> <sequence.toml> <out.png>
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 8000  # plenty for carriers up to 1 kHz, and quick


def read_float_wav(path):
    data = open(path, "rb").read()
    at = data.find(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2)


def tone(signal_):
    """The strongest sine: its frequency to a few hundredths of a hertz (a
    Hann window, a zero-padded transform, a parabola through the peak) and
    its level."""
    n = len(signal_)
    window = np.hanning(n)
    spectrum = np.abs(np.fft.rfft(signal_ * window, 16 * n))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    level = 20 * np.log10(max(2 * spectrum[k] / window.sum(), 1e-9))
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (16 * n), level


def main():
    render, sequence, out = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    title = os.path.splitext(os.path.basename(sequence))[0]
    with tempfile.TemporaryDirectory() as work:
        rendered = os.path.join(work, "render.wav")
        subprocess.run([render, sequence, "-o", rendered, "--rate", str(RATE), "--bits", "32", "--quiet"], check=True)
        audio = read_float_wav(rendered).astype(np.float64)

        rows = []
        for start in range(0, len(audio) - RATE, 20 * RATE):
            (left, level), (right, _) = (tone(audio[start:start + RATE, ch]) for ch in (0, 1))
            rows.append((start / RATE / 60, (left + right) / 2, right - left, level))
        table = os.path.join(work, "sequence.dat")
        np.savetxt(table, np.array(rows))

        script = f"""
            set terminal pngcairo size 900,420 font ",10"
            set output "{out}"
            set title "orvantel-render {title}.toml, measured from the render"
            set xlabel "Time (minutes)"; set grid
            set ylabel "Carrier (Hz)"; set yrange [0:*]
            set y2label "Beat (Hz), tone level (dB / 10 + 10)"; set y2range [0:*]; set y2tics
            set key top right
            plot "{table}" using 1:2 with lines lw 2 title "carrier", \\
                 "{table}" using 1:3 axes x1y2 with lines lw 2 title "beat", \\
                 "{table}" using 1:($4 / 10 + 10) axes x1y2 with lines lw 1 dt 2 title "tone level"
        """
        subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
