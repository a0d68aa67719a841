#!/usr/bin/python3
"""orvantel-render.exe under Wine, in its own Wine prefix, against the Linux
build: a shipped sequence rendered to 32-bit float WAV by both, and a
sequence with layers and cues (speech among them); then a short
sequence written here rendered by the Windows build to FLAC (under a file name
beyond ASCII) and to MP3, each read back by both builds.
    render_tool_under_wine.py <orvantel-render> <orvantel-render.exe> <shipped sequence> <work dir>
"""
import array
import math
import os
import shutil
import struct
import subprocess
import sys

# Glides in two parameters, a jump in two more, from a preset: the sequence
# reader and the automation, in five seconds.
SHORT_SEQUENCE = """\
duration = "0:05"
[start]
preset = "Alpha"
tone = -12
[[point]]
at = "0:02"
carrier = 300
beat = 12.5
[[point]]
at = "0:04"
jump = true
tone = -6
output = -3
"""
# MinGW's sine reduces its argument with the x87 unit's 66-bit pi, glibc's
# exactly: next to a tone's zero crossings the two differ in the last bits,
# some 1e-20 times the tone's gain (at most 4). Anything the render could get
# wrong differs by far more.
SINE_TOLERANCE = 1e-18

# Voices from an .sbg file: every kind, a slide, a stop and a start. Their
# oscillators take a sine and cosine of the phase every 64 blocks, which the
# two libraries may round a bit apart: a float's last bit at most.
VOICES_SBG = """\
## every kind of voice
a: 200+10/30 pink/20 300/10
b: 300@8/40 200-6/30 white/5
off: -
NOW a
+00:00:20 == b
+00:00:40 off
"""
VOICE_TOLERANCE = 1e-6

# A looped, resampled layer under a bell, a clip and two spoken cues (one
# ducking the layer): orvantel-speak.exe and the espeak-ng data beside it.
SOUNDTRACK = """\
duration = "0:04"
[start]
mix = 0
[[layer]]
file = "hum.wav"
loop = true
pan = -0.3
[layer.start]
level = -12
[[cue]]
at = "0:00.2"
kind = "bell"
frequency = 660
[[cue]]
at = "0:01"
kind = "clip"
file = "hum.wav"
[[cue]]
at = "0:01.5"
kind = "speech"
text = "breathe out"
ducking = 9
[[cue]]
at = "0:02.5"
kind = "speech"
text = "Übung, ganz ruhig"
voice = "de"
"""


def write_hum(path):
    """0.7 s of a 16-bit mono hum at 22.05 kHz."""
    rate, n = 22050, 15435
    data = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 150 * i / rate) + 3000 * math.sin(2 * math.pi * 301 * i / rate))) for i in range(n))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16)
                + b"data" + struct.pack("<I", len(data)) + data)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    """Wine sees this file system as drive Z:."""
    return "Z:" + path.replace("/", "\\")


def run(command, env=None):
    result = subprocess.run(command, env=env, capture_output=True, timeout=300)
    check(result.returncode == 0, "%s: exit code %d\n%s" % (command, result.returncode, result.stderr.decode(errors="replace")))


def chunks(data):
    """A RIFF file's chunks: {id: (offset of the body, body)}."""
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file")
    found, pos = {}, 12
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        found[kind] = (pos + 8, data[pos + 8:pos + 8 + size])
        pos += 8 + size + (size & 1)
    return found


def samples(path):
    """A 32-bit float WAV's samples, interleaved."""
    with open(path, "rb") as f:
        body = chunks(f.read())[b"data"][1]
    values = array.array("f")
    values.frombytes(body)
    return values


def compare_float_wavs(linux, windows, tolerance=SINE_TOLERANCE):
    """Byte for byte but for the sine's last bits; returns how many samples
    differ within the tolerance."""
    with open(linux, "rb") as f:
        a = f.read()
    with open(windows, "rb") as f:
        b = f.read()
    check(len(a) == len(b), "%d bytes from Linux, %d from Windows" % (len(a), len(b)))
    data, _ = chunks(a)[b"data"]
    check(a[:data] == b[:data], "the headers differ")
    differ = 0
    step = 1 << 16
    for start in range(data, len(a), step):
        if a[start:start + step] == b[start:start + step]:
            continue
        x, y = array.array("f"), array.array("f")
        x.frombytes(a[start:start + step])
        y.frombytes(b[start:start + step])
        for i, (p, q) in enumerate(zip(x, y)):
            if p != q:
                check(abs(p - q) <= tolerance, "sample %d: %r from Linux, %r from Windows"
                      % ((start - data) // 4 + i, p, q))
                differ += 1
    return differ


def main():
    linux_exe, windows_exe, shipped, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    out = os.path.join(work, "out")
    os.makedirs(out)
    # (The build's orvantel-speak.exe has no espeak-ng data beside it, as an
    # installed one has: it is given Debian's, the same files.)
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "wine"), WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8",  # no Mono or Gecko; UTF-8 file names
               ESPEAK_DATA_PATH="Z:\\usr\\lib\\x86_64-linux-gnu")
    env.pop("DISPLAY", None)  # a console program: no window, no X server needed

    def linux(*args):
        run([linux_exe, "--quiet", *args])

    def windows(*args):
        run(["wine", windows_exe, "--quiet", *args], env)

    ok = False
    try:
        # The shipped sequence, at a low rate to keep the files small.
        name = os.path.splitext(os.path.basename(shipped))[0]
        linux(shipped, "-o", os.path.join(work, name + "-linux.wav"), "--bits", "32", "--rate", "8000")
        windows(windows_path(shipped), "-o", windows_path(os.path.join(out, name + ".wav")), "--bits", "32", "--rate", "8000")
        differ = compare_float_wavs(os.path.join(work, name + "-linux.wav"), os.path.join(out, name + ".wav"))
        print("%s: the same as from Linux; %d samples near a zero crossing within %g" % (name, differ, SINE_TOLERANCE))

        # In the 24-bit WAV users get by default, the very same bytes.
        linux(shipped, "-o", os.path.join(work, name + "-linux-24.wav"), "--rate", "8000")
        windows(windows_path(shipped), "-o", windows_path(os.path.join(out, name + "-24.wav")), "--rate", "8000")
        with open(os.path.join(work, name + "-linux-24.wav"), "rb") as a, open(os.path.join(out, name + "-24.wav"), "rb") as b:
            check(a.read() == b.read(), name + ": the 24-bit WAV from Windows differs from Linux's")
        print("%s: 24-bit WAV byte for byte the same as from Linux" % name)

        voices = os.path.join(work, "voices.sbg")
        with open(voices, "w") as f:
            f.write(VOICES_SBG)
        linux(voices, "-o", os.path.join(work, "voices-linux.wav"), "--bits", "32", "--rate", "8000")
        windows(windows_path(voices), "-o", windows_path(os.path.join(out, "voices.wav")), "--bits", "32", "--rate", "8000")
        differ = compare_float_wavs(os.path.join(work, "voices-linux.wav"), os.path.join(out, "voices.wav"), VOICE_TOLERANCE)
        print("voices.sbg: the same as from Linux; %d samples within %g" % (differ, VOICE_TOLERANCE))

        # Layers and cues: the speech is espeak-ng's on both systems.
        soundtrack = os.path.join(work, "soundtrack.toml")
        with open(soundtrack, "w") as f:
            f.write(SOUNDTRACK)
        write_hum(os.path.join(work, "hum.wav"))
        linux(soundtrack, "-o", os.path.join(work, "soundtrack-linux.wav"), "--bits", "32")
        windows(windows_path(soundtrack), "-o", windows_path(os.path.join(out, "soundtrack.wav")), "--bits", "32")
        differ = compare_float_wavs(os.path.join(work, "soundtrack-linux.wav"), os.path.join(out, "soundtrack.wav"), VOICE_TOLERANCE)
        print("soundtrack.toml: the same as from Linux; %d samples within %g" % (differ, VOICE_TOLERANCE))

        short = os.path.join(work, "short.toml")
        with open(short, "w") as f:
            f.write(SHORT_SEQUENCE)
        reference = os.path.join(work, "short-linux.wav")
        linux(short, "-o", reference, "--bits", "32")
        wanted = samples(reference)
        flac = os.path.join(out, "Übung ☾.flac")
        mp3 = os.path.join(out, "short.mp3")
        windows(windows_path(short), "-o", windows_path(flac))
        windows(windows_path(short), "-o", windows_path(mp3))

        # Each file read back by both builds; with the wet mix at 0 the input
        # passes through unchanged, so the render is the file as decoded.
        for encoded, what in ((flac, "FLAC"), (mp3, "MP3")):
            check(os.path.isfile(encoded), "no %s" % encoded)
            stem = os.path.join(work, what)
            # (Read back without fades of their own at the ends.)
            windows("--input", windows_path(encoded), "--set", "mix=0", "--bits", "32", "--fade", "0", "-o", windows_path(stem + "-windows.wav"))
            linux("--input", encoded, "--set", "mix=0", "--bits", "32", "--fade", "0", "-o", stem + "-linux.wav")
            decoded = samples(stem + "-windows.wav")
            check(decoded == samples(stem + "-linux.wav"), "%s: the builds decode it differently" % what)
            check(len(decoded) == len(wanted), "%s: %d samples, want %d" % (what, len(decoded), len(wanted)))
            error = max(abs(p - q) for p, q in zip(decoded, wanted))
            snr = 10 * math.log10(sum(p * p for p in wanted) / max(sum((p - q) ** 2 for p, q in zip(decoded, wanted)), 1e-30))
            print("%s: read back by both builds alike; largest error %.2g, %.0f dB below the signal" % (what, error, snr))
            if what == "FLAC":
                # Within one 24-bit step: the Windows build's FLAC comes back
                # up to 0.75 of a step from the float render (Linux's: half).
                check(error <= 2.0 ** -23, "FLAC: not the render to 24 bits")
            else:
                check(snr > 30, "MP3: not the render")

        # Every file under its name, and nothing half-written beside them.
        files = sorted(os.listdir(out))
        check(files == sorted([name + ".wav", name + "-24.wav", "voices.wav", "soundtrack.wav", os.path.basename(flac), os.path.basename(mp3)]), "written: %s" % files)
        ok = True
    except (Failure, subprocess.SubprocessError) as failure:
        print("FAIL:", failure)
    finally:
        subprocess.run(["wineserver", "--kill"], env=env, stderr=subprocess.DEVNULL)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
