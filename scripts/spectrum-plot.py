#!/usr/bin/python3
"""Renders one second of silence through the processor with its default
settings and plots the spectrum of both channels: the 216 Hz and 224 Hz lines.

    spectrum-plot.py <wavtool> <out.png>
"""

import os
import subprocess
import sys
import tempfile

import numpy as np


def read_float_wav(path):
    data = open(path, "rb").read()
    at = data.find(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2)


def main():
    wavtool, out = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        silence, rendered = os.path.join(work, "silence.wav"), os.path.join(work, "out.wav")
        subprocess.run([wavtool, "silence", silence, "1", "48000"], check=True)
        subprocess.run([wavtool, "render", silence, rendered], check=True)
        audio = read_float_wav(rendered).astype(np.float64)

        window = np.hanning(len(audio))
        rows = []
        for channel in (0, 1):
            spectrum = np.abs(np.fft.rfft(audio[:, channel] * window)) * 2 / window.sum()
            rows.append(20 * np.log10(np.maximum(spectrum, 1e-9)))
        hz = np.fft.rfftfreq(len(audio), 1 / 48000)
        keep = (hz >= 150) & (hz <= 300)
        table = os.path.join(work, "spectrum.dat")
        np.savetxt(table, np.column_stack([hz[keep], rows[0][keep], rows[1][keep]]))

        script = f"""
            set terminal pngcairo size 800,400 font ",10"
            set output "{out}"
            set title "Orvantel output, default settings (carrier 220 Hz, beat 8 Hz, tone -24 dB)"
            set xlabel "Frequency (Hz)"; set ylabel "Level (dBFS)"
            set yrange [-120:0]; set grid
            set xtics 10
            plot "{table}" using 1:2 with lines lw 2 title "left (216 Hz)", \\
                 "{table}" using 1:3 with lines lw 2 title "right (224 Hz)"
        """
        subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
