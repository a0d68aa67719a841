"""orvantel-render as its users run it: what it renders, and every way it
refuses. One scenario per run:

    render_e2e.py <orvantel-render> <scenario> [arguments]

    same_as_vst3 <plugin_validator> <VST3 bundle> <wavtool>
    frequencies | bad_input | interrupted | terminal | formats | inputs | large_wav | noise | clean_edges
    shipped <sequences folder>
"""

import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 48000
TRUNCATED_OGG_BYTES = 6000


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, cwd=None):
    return subprocess.run([str(a) for a in args], capture_output=True, encoding="utf-8", errors="replace", cwd=cwd, timeout=300)


def read_wav(path):
    """(rate, channels x frames) from a PCM 16-bit or 32-bit float WAV."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", path + " is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        frames = np.frombuffer(samples, dtype="<f4")
    elif tag == 1 and bits == 16:
        frames = np.frombuffer(samples, dtype="<i2").astype(np.float64) / 32768.0
    else:
        raise Failure("unexpected WAV format %s" % (fmt,))
    return rate, frames.reshape(-1, channels).T


def peak_frequency(signal_, rate):
    """The strongest sine's frequency, to a few hundredths of a hertz: a
    Hann window and a zero-padded transform, then a parabola through the peak."""
    n = len(signal_)
    padded = 16 * n
    spectrum = np.abs(np.fft.rfft(signal_ * np.hanning(n), padded))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / padded


def write_wav(path, rate, channels, samples, float32=False):
    """A PCM 16-bit or float WAV of interleaved samples (floats in -1..1)."""
    samples = np.asarray(samples, dtype=np.float64)
    body = samples.astype("<f4").tobytes() if float32 else np.round(samples * 32767).astype("<i2").tobytes()
    tag, bits = (3, 32) if float32 else (1, 16)
    block = channels * bits // 8
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, tag, channels, rate, rate * block, block, bits)
                + b"data" + struct.pack("<I", len(body)) + body)
    return path


def truncated_ogg(render, folder):
    """An Ogg Vorbis file cut off early: the library cannot tell its length,
    and reading it yields nothing."""
    whole = os.path.join(folder, "whole.ogg")
    check(run(render, "-o", whole, "--duration", "20", "--quiet").returncode == 0, "the Ogg to cut")
    cut = os.path.join(folder, "cut.ogg")
    with open(whole, "rb") as f, open(cut, "wb") as g:
        g.write(f.read(TRUNCATED_OGG_BYTES))
    os.remove(whole)
    return cut


def write_sequence(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:  # (bytes that are not UTF-8 pass as they are)
        f.write(text)
    return path


GLIDES = """
duration = "0:12"
[start]
input = 3.0
carrier = 200
beat = 4.0
tone = -30
mix = 80
output = -2
[[point]]
at = "0:04"
carrier = 300
beat = 10.0
[[point]]
at = "0:08"
input = -12.0
tone = -18
mix = 40
output = 3
[[point]]
at = "0:10"
jump = true
beat = 20
"""


def same_as_vst3(render, folder, validator, vst3, wavtool):
    """A sequence gliding all six parameters over noise, rendered by
    orvantel-render and by the built VST3 in the framework's host with the
    same values at the same block starts: the same samples."""
    noise = os.path.join(folder, "noise.wav")
    check(run(wavtool, "noise", noise, 12, RATE).returncode == 0, "wavtool noise")
    sequence = write_sequence(folder, "glides.toml", GLIDES)
    ours, theirs, log = (os.path.join(folder, n) for n in ("ours.wav", "vst3.wav", "automation.txt"))

    result = run(render, sequence, "--input", noise, "-o", ours, "--bits", "32", "--automation-log", log, "--quiet", "--fade", "0")
    check(result.returncode == 0, "render: " + result.stderr)
    with open(log) as f:
        changes = f.read().split("\n")
    ids = {line.split(" ")[1] for line in changes if line}
    check(ids == {"input", "carrier", "beat", "tone", "mix", "output"}, "automation of every parameter: %s" % ids)
    check(len(changes) > 6 * 100, "glides set values block by block (%d changes)" % len(changes))

    result = run(validator, "automation-render", "VST3", vst3, vst3, noise, log, theirs)
    check(result.returncode == 0, "the VST3 render: " + result.stdout + result.stderr)
    result = run(wavtool, "compare", ours, theirs)
    check(result.returncode == 0, "orvantel-render and the VST3 differ: " + result.stdout + result.stderr)
    print("%d automation changes; the renders are equal sample for sample" % (len(changes) - 1))


def frequencies(render, folder):
    """The tones are where the sequence says: each ear's frequency and their
    difference measured at the start, in the middle of a glide, and at the end."""
    sequence = write_sequence(folder, "glide.toml", """
duration = "0:30"
[start]
carrier = 200
beat = 4.0
[[point]]
at = "0:10"
carrier = 200
beat = 4.0
[[point]]
at = "0:20"
carrier = 400
beat = 12.0
""")
    out = os.path.join(folder, "glide.wav")
    result = run(render, sequence, "-o", out, "--bits", "32", "--quiet")
    check(result.returncode == 0, result.stderr)
    rate, audio = read_wav(out)
    check(rate == RATE and audio.shape[1] == 30 * RATE, "30 s at 48 kHz: %s" % (audio.shape,))

    # Windows short against the glide's rate of change (20 Hz/s): 0.1 s.
    for at, carrier, beat in ((2.0, 200.0, 4.0), (15.0, 300.0, 8.0), (28.0, 400.0, 12.0)):
        window = slice(int((at - 0.05) * rate), int((at + 0.05) * rate))
        left, right = (peak_frequency(audio[ch][window].astype(np.float64), rate) for ch in (0, 1))
        want_left, want_right = carrier - beat / 2, carrier + beat / 2
        print("at %4.1f s: left %.2f Hz (want %.2f), right %.2f Hz (want %.2f), beat %.2f Hz (want %.2f)"
              % (at, left, want_left, right, want_right, right - left, beat))
        check(abs(left - want_left) < 0.3 and abs(right - want_right) < 0.3, "tones at %.1f s" % at)
        check(abs((right - left) - beat) < 0.3, "beat at %.1f s" % at)

    # --from: the file starts at 0:15 with the values the sequence has there
    # (carrier 301 Hz and beat 8.04 Hz in its first tenth of a second).
    part = os.path.join(folder, "from.wav")
    result = run(render, sequence, "-o", part, "--bits", "32", "--quiet", "--from", "0:15")
    check(result.returncode == 0, result.stderr)
    _, tail = read_wav(part)
    check(tail.shape[1] == 15 * RATE, "--from 0:15 of 0:30 is 15 s: %s" % (tail.shape,))
    left, right = (peak_frequency(tail[ch][:int(0.1 * rate)].astype(np.float64), rate) for ch in (0, 1))
    print("--from 0:15: left %.2f Hz, right %.2f Hz (want 296.98, 305.02)" % (left, right))
    check(abs(left - 296.98) < 0.3 and abs(right - 305.02) < 0.3, "tones at the start of --from 0:15")

    # A --duration shorter than the sequence cuts it there: the first 15 s,
    # sample for sample, mid-glide.
    cut = os.path.join(folder, "cut.wav")
    result = run(render, sequence, "-o", cut, "--bits", "32", "--quiet", "--duration", "0:15")
    check(result.returncode == 0, "--duration 0:15 of a 0:30 sequence: " + result.stderr)
    _, head = read_wav(cut)
    edge = RATE // 100  # the fades at the ends of each
    check(np.array_equal(head[:, edge:-edge], audio[:, edge:15 * RATE - edge]), "--duration 0:15: not the first 15 s of the whole render")

    # Phase-continuous through the glide: no sample jumps further than the
    # steepest sine at that level can move in one sample.
    level = 10 ** (-24 / 20)
    steepest = level * 2 * np.pi * 402.0 / rate
    jumps = np.max(np.abs(np.diff(audio, axis=1)))
    check(jumps <= steepest * 1.01, "a step of %.5f in the output, more than %.5f" % (jumps, steepest))


def state_file(folder, name, xml):
    """A state blob: "VC2!", the text's length, the text and a zero byte."""
    text = xml.encode() + b"\0"
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"VC2!" + struct.pack("<I", len(text)) + text)
    return path


def expect_refusal(render, folder, what, args, pattern, output=None):
    result = run(render, *args)
    message = result.stderr.strip()
    check(result.returncode != 0, "%s: exit code 0" % what)
    check(len(message.splitlines()) == 1, "%s: one line, got %r" % (what, message))
    check(re.search(pattern, message), "%s: %r does not match %r" % (what, message, pattern))
    if output is not None:
        check(not os.path.exists(output), "%s: %s was written" % (what, output))
    leftovers = [n for n in os.listdir(folder) if ".partial-" in n]
    check(not leftovers, "%s: temporary files left: %s" % (what, leftovers))


def bad_input(render, folder):
    """Every mistake gets one line naming the file (with line and column where
    there is one) and what is wrong, a non-zero exit, and no output file."""
    out = os.path.join(folder, "out.wav")
    seq = lambda name, text: write_sequence(folder, name, text)  # noqa: E731
    with open(os.path.join(folder, "notes.wav"), "w") as f:
        f.write("not audio\n")
    cut = truncated_ogg(render, folder)
    three_seconds = write_wav(os.path.join(folder, "three-seconds.wav"), RATE, 1, np.zeros(3 * RATE))
    fifo = os.path.join(folder, "fifo.sbg")
    os.mkfifo(fifo)  # nothing ever writes to it: opening it would wait for good
    three = os.path.join(folder, "three.wav")
    with open(three, "wb") as f:
        body = b"\0" * (3 * 2 * 100)
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 3, RATE, RATE * 6, 6, 16)
                + b"data" + struct.pack("<I", len(body)) + body)

    cases = [
        ("unknown parameter", [seq("a.toml", '[start]\ncarrier = 200\n[[point]]\nat = "0:05"\nbeet = 6\n'), "-o", out],
         r"a\.toml:5:1: unknown key in \[\[point\]\] \"beet\""),
        ("unknown preset", [seq("b.toml", '[start]\npreset = "Epsilon"\n'), "-o", out, "--duration", "1:00"],
         r"b\.toml:2:10: unknown preset"),
        ("unknown preset on the command line", ["-o", out, "--preset", "Epsilon", "--duration", "1"], r"unknown preset \"Epsilon\""),
        ("unknown parameter on the command line", ["-o", out, "--set", "volume=3", "--duration", "1"], r"unknown parameter \"volume\""),
        ("value outside the range", [seq("c.toml", '[[point]]\nat = "0:05"\ncarrier = 5000\n'), "-o", out],
         r"c\.toml:3:11: carrier = 5000 is outside its range, 20\.0 to 1000\.0"),
        ("value outside the range on the command line", ["-o", out, "--set", "beat=41", "--duration", "1"], r"beat takes a number from 0\.5 to 40\.0"),
        ("times not increasing", [seq("d.toml", '[[point]]\nat = "1:00"\nbeat = 4\n[[point]]\nat = "0:30"\nbeat = 6\n'), "-o", out],
         r"d\.toml:5:6: times must increase"),
        ("a point past the end", [seq("e.toml", 'duration = "1:00"\n[[point]]\nat = "2:00"\nbeat = 4\n'), "-o", out],
         r"e\.toml:2:1: this point, at 2:00, is past the sequence's end, its duration \(1:00\)"),
        ("a time that is not one", [seq("g.toml", '[[point]]\nat = "1:75"\nbeat = 4\n'), "-o", out], r"g\.toml:2:6: at must be a time"),
        ("not TOML", [seq("h.toml", '[start\ncarrier = 200\n'), "-o", out], r"h\.toml:1:\d+: "),
        ("a character the TOML reader once tripped on", [seq("i.toml", 'duration = 5 \u0370\n'), "-o", out], r"i\.toml:1:14: .*saw 'Ͱ'"),
        ("a sequence file that is not there", [os.path.join(folder, "missing.toml"), "-o", out], r"missing\.toml: no such file$"),
        ("a sequence name that is not one", ["nosuchsequence", "-o", out], r"nosuchsequence: no such file, nor a sequence of that name \(see --list\)"),
        ("an input that is not there", ["-o", out, "--input", os.path.join(folder, "none.wav")], r"none\.wav: no such file"),
        ("an input that is not audio", ["-o", out, "--input", os.path.join(folder, "notes.wav")], r"notes\.wav: cannot read it as audio"),
        ("an input of three channels", ["-o", out, "--input", three], r"three\.wav: has 3 channels"),
        ("an output folder that does not exist", ["-o", os.path.join(folder, "no", "out.wav"), "--duration", "1"], r"the folder .*no does not exist"),
        ("an output folder that cannot be written", ["-o", "/proc/out.wav", "--duration", "1"], r"/proc/out\.wav: cannot write in /proc"),
        ("an unknown output format", ["-o", os.path.join(folder, "out.aiff"), "--duration", "1"], r"unknown output format \"\.aiff\""),
        ("no duration", ["-o", out], r"how long\?"),
        ("bits a format does not take", ["-o", os.path.join(folder, "out.flac"), "--duration", "1", "--bits", "32"], r"--bits for \.flac is 16 or 24"),
        ("Opus at a rate it does not take", ["-o", os.path.join(folder, "out.opus"), "--duration", "1", "--rate", "44100"], r"Opus takes"),
        ("Ogg at a rate it does not take", ["-o", os.path.join(folder, "out.ogg"), "--duration", "1", "--rate", "384000"],
         r"Ogg Vorbis takes up to 192000 Hz, not 384000 Hz"),
        ("MP3 at a rate it does not take", ["-o", os.path.join(folder, "out.mp3"), "--duration", "1", "--rate", "96000"], r"MP3 takes"),
        ("a fractional rate", ["-o", out, "--duration", "1", "--rate", "44100.9"], r"not a whole sample rate"),
        ("a fractional rate in a sequence", [seq("j.toml", 'duration = 1\nrate = 44100.9\n'), "-o", out], r"j\.toml:2:8: rate must be a whole"),
        ("a duration shorter than one sample", ["-o", out, "--duration", "0.00001"], r"shorter than one sample"),
        ("a start at the end", ["-o", out, "--duration", "10", "--from", "0:10"], r"--from 0:10 is not before the end, 0:10"),
        ("a start that is not a time", ["-o", out, "--duration", "10", "--from", "x"], r"--from \"x\" is not a time"),
        ("a value that is not a number", ["-o", out, "--set", "input=e", "--duration", "1"], r"input takes a number"),
        ("times that differ below a millisecond, shown as they are",
         [seq("k.toml", '[[point]]\nat = 9.9996\nbeat = 4\n[[point]]\nat = 9.9995\nbeat = 6\n'), "-o", out],
         r"k\.toml:5:6: times must increase: this point is at 0:09\.9995, the one before at 0:09\.9996"),
        ("a folder as the input", ["-o", out, "--input", folder], r"is a folder, not an audio file"),
        ("a device as the sequence file", ["/dev/zero", "-o", out], r"/dev/zero: not a regular file \(a pipe or a device\); not a sequence file"),
        ("a pipe as the sequence file", [fifo, "-o", out], r"fifo\.sbg: not a regular file \(a pipe or a device\)"),
        ("a pipe as a sequence's input", [seq("fifo-input.toml", 'duration = 1\ninput = "fifo.sbg"\n'), "-o", out],
         r"fifo\.sbg: not a regular file \(a pipe or a device\); a sequence's input is a file"),
        ("a sequence file over 16 MiB", [seq("huge.toml", "# " + "x" * (16 << 20) + "\n"), "-o", out], r"huge\.toml: larger than 16 MiB; not a sequence file"),
        ("a state the processor refuses: saved again it would be over the bounds",
         ["-o", out, "--state", state_file(folder, "big.state", "<PARAMETERS>" + "<x/>" * 9998 + '<PARAM id="beat" value="3"/></PARAMETERS>'),
          "--duration", "1"], r"big\.state: not a state Orvantel takes: as it would be saved again"),
        ("a state that is not XML", ["-o", out, "--state", state_file(folder, "bad.state", "<PARAMETERS"), "--duration", "1"],
         r"bad\.state: not a state Orvantel takes: its XML is not well-formed"),
        ("an input of unknown length without a duration", ["-o", out, "--input", cut], r"cut\.ogg: its length is unknown .*give --duration"),
        ("a looped input that yields no audio", ["-o", out, "--input", cut, "--loop", "--duration", "10"], r"cut\.ogg: yields no audio"),
        ("a noise level without a noise", ["-o", out, "--set", "noise=-10", "--duration", "1"], r"a noise level is given but no noise"),
        ("a seed that is not a number", [seq("l.toml", 'duration = 1\nseed = true\n'), "-o", out], r"l\.toml:2:8: seed must be a whole number"),
        ("--loop with nothing to say how long", ["-o", out, "--input", three_seconds, "--loop"], r"--loop repeats the input to fill a duration"),
        ("--set without a value", ["-o", out, "--set", "beat", "--duration", "1"], r"--set beat: give the value too, as --set beat=VALUE"),
        ("[[points]] for [[point]]", [seq("m.toml", '[[points]]\nat = 1\nbeat = 4\n'), "-o", out],
         r"m\.toml:1:3: unknown key \"points\" \(each one is written \[\[point\]\]\)"),
        ("the input file under [start]", [seq("n.toml", '[start]\ninput = "music.flac"\n'), "-o", out],
         r"n\.toml:2:9: input here is a level in dB; the input file is input = \"\.\.\.\" at the top of the file"),
        ("a top-level key after [start]", [seq("o.toml", '[start]\ncarrier = 200\nduration = "1:00"\n'), "-o", out],
         r"o\.toml:3:1: unknown key in \[start\] \"duration\" \(duration belongs at the top of the file"),
        ("a key without =", [seq("p.toml", 'beat 4\n'), "-o", out], r"p\.toml:1:6: expected '=', saw '4' \(write key = value"),
        # The TOML reader's grammar words, said in the file's terms.
        ("a text without its closing quote", [seq("quote.toml", 'title = "abc\nduration = "1:00"\n'), "-o", out],
         r"quote\.toml:1:13: a text value is not closed: its closing quote \(\"\) is missing on this line$"),
        ("a key given twice", [seq("twice.toml", 'duration = "1:00"\nduration = "2:00"\n'), "-o", out], r"twice\.toml:2:\d+: this is given twice"),
        ("two keys on a line", [seq("twokeys.toml", 'duration = "1:00" title = "x"\n'), "-o", out], r"twokeys\.toml:1:\d+: more than one thing on this line"),
        ("a noise level in a file with no noise", [seq("q.toml", 'duration = 1\n[start]\nnoise = -20\n'), "-o", out],
         r"q\.toml:3:9: a noise level, but no noise: add noise = \"pink\""),
        ("loop = true with no input", [seq("r.toml", 'duration = 1\nloop = true\n'), "-o", out], r"r\.toml: loop = true repeats an input file, but there is none"),
        ("--loop with no input", ["-o", out, "--loop", "--duration", "1"], r"^orvantel-render: --loop repeats an input file: give one with --input$"),
        ("a state file that is no state", ["-o", out, "--state", seq("s.state", "<PARAMETERS>"), "--duration", "1"],
         r"s\.state: not a state Orvantel takes: it does not start with the state header$"),
    ]
    before = os.listdir(folder)
    for what, args, pattern in cases:
        expect_refusal(render, folder, what, args, pattern, output=out)

    # The manual's exit status: 2 for a mistake on the command line, 1 for one in a file.
    for args, code in ((["--preset", "epsilon"], 2), (["--set", "beat"], 2), (["--loop"], 2),
                       (["-o", os.path.join(folder, "out.flac"), "--bits", "32"], 2), (["-o", os.path.join(folder, "out.mp3"), "--rate", "96000"], 2),
                       ([os.path.join(folder, "q.toml")], 1), ([os.path.join(folder, "r.toml")], 1)):
        returned = run(render, "-o", out, *args, "--duration", "1").returncode
        check(returned == code, "%s: exit %d, want %d" % (" ".join(args), returned, code))
    # Preset names in any case.
    check(run(render, "-o", out, "--preset", "theta", "--duration", "1", "--quiet").returncode == 0, "--preset theta")
    os.remove(out)
    # A name that is not UTF-8 would become another name.
    result = subprocess.run([render.encode(), b"-o", os.fsencode(folder) + b"/out\xff.wav", b"--duration", b"1"], capture_output=True)
    check(result.returncode == 2 and b"not UTF-8" in result.stderr and len(os.listdir(folder)) == len(before),
          "a name that is not UTF-8: %r" % result.stderr)

    # An existing file is kept unless --force.
    with open(out, "wb") as f:
        f.write(b"mine")
    expect_refusal(render, folder, "an existing output", ["-o", out, "--duration", "1"], r"exists already; add --force")
    with open(out, "rb") as f:
        check(f.read() == b"mine", "the existing file was changed")
    check(run(render, "-o", out, "--duration", "1", "--force", "--bits", "16", "--quiet").returncode == 0, "--force replaces it")
    check(read_wav(out)[1].shape[1] == RATE, "the replacement is a whole render")
    os.remove(out)

    # A full disk: a small file system of our own.
    disk = os.path.join(folder, "disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk], capture_output=True).returncode != 0:
        print("full disk: not checked (mounting a small file system needs root)")
        return
    try:
        # Every format: an encoder that buffers must not hide the failure.
        for name in ("long.wav", "long.flac", "long.ogg", "long.opus", "long.mp3"):
            full = os.path.join(disk, name)
            expect_refusal(render, disk, "a full disk, " + name, ["-o", full, "--duration", "10:00"],
                           re.escape(name) + r": writing failed \(No space left on device\)", output=full)
            check(os.listdir(disk) == [], "the full disk holds %s" % os.listdir(disk))
    finally:
        subprocess.run(["umount", disk])
    print("%d refusals, each one line, nothing written" % (len(cases) + 8))


def interrupted(render, folder):
    """Ctrl-C and SIGTERM stop the render and leave no file behind."""
    for how, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        out = os.path.join(folder, "long.flac")
        process = subprocess.Popen([render, "-o", out, "--duration", "10:00:00", "--quiet"], stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        check(process.poll() is None, "the render ended too soon")
        check(any(".partial-" in n for n in os.listdir(folder)), "no temporary file while rendering")
        process.send_signal(how)
        _, errors = process.communicate(timeout=30)
        check(process.returncode == code, "exit code %s after %s, want %d" % (process.returncode, how, code))
        check("was not written" in errors, "message: %r" % errors)
        check(os.listdir(folder) == [], "left behind: %s" % os.listdir(folder))
    print("SIGINT, SIGTERM and SIGHUP stop cleanly")


def terminal(render, folder):
    """On a terminal, a progress line and the summary; into a pipe, only the
    summary; with --quiet, nothing. A render that clips says so, with a hint."""
    out = os.path.join(folder, "t.wav")
    master, slave = pty.openpty()
    process = subprocess.Popen([render, "-o", out, "--duration", "30:00", "--bits", "16"], stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    process.wait(60)
    os.close(master)
    text = shown.decode(errors="replace")
    check(process.returncode == 0, "exit code %s: %s" % (process.returncode, text))
    check(re.search(r"\d+\.\d% \[[#.]{20}\] \d+:\d\d(:\d\d)? / 30:00 +\d+x real time +\d+:\d\d left", text), "no progress line in %r" % text[-300:])
    check("t.wav: 30:00 of WAV, 16-bit at 48000 Hz; peak -24.00 dBFS; nothing clipped" in text, "summary: %r" % text[-300:])
    os.remove(out)

    result = run(render, "-o", out, "--duration", "5")
    check(result.stderr == "", "stderr into a pipe: %r" % result.stderr)
    check(result.stdout.count("\n") == 1, "one summary line: %r" % result.stdout)
    os.remove(out)
    result = run(render, "-o", out, "--duration", "5", "--quiet")
    check(result.stdout == "" and result.stderr == "", "--quiet: %r %r" % (result.stdout, result.stderr))
    os.remove(out)

    loud = os.path.join(folder, "loud.wav")
    check(run(render, "-o", loud, "--duration", "2", "--set", "tone=0", "--quiet").returncode == 0, "the loud input")
    result = run(render, "-o", out, "--input", loud, "--set", "input=24", "--set", "output=12")
    check(re.search(r"; peak 0\.00 dBFS; \d+ samples clipped at the \+-1 limit: lower \"input\" or \"output\"", result.stdout), result.stdout)
    print("progress on a terminal, one summary line, the clipping hint")


def formats(render, folder):
    """Every output format is written, and reads back (as an input) at its
    length; mono input reaches both ears; --loop repeats a short input."""
    for name in ("a.wav", "a.flac", "a.ogg", "a.opus", "a.mp3"):
        path = os.path.join(folder, name)
        result = run(render, "-o", path, "--duration", "3", "--preset", "Theta", "--quiet")
        check(result.returncode == 0, name + ": " + result.stderr)
        back = os.path.join(folder, "back-" + name + ".wav")
        result = run(render, "-o", back, "--input", path, "--set", "mix=0", "--bits", "32", "--quiet")
        check(result.returncode == 0, name + " reads back: " + result.stderr)
        length = read_wav(back)[1].shape[1]
        # Lossy encoders add a little padding.
        check(abs(length - 3 * RATE) <= 3000, "%s reads back as %d frames" % (name, length))

    mono = os.path.join(folder, "mono.wav")
    with open(mono, "wb") as f:
        tone = (np.sin(2 * np.pi * 1000 * np.arange(RATE) / RATE) * 8000).astype("<i2").tobytes()
        f.write(b"RIFF" + struct.pack("<I", 36 + len(tone)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
                + b"data" + struct.pack("<I", len(tone)) + tone)
    out = os.path.join(folder, "both.wav")
    check(run(render, "-o", out, "--input", mono, "--set", "mix=0", "--bits", "32", "--loop", "--duration", "3", "--quiet").returncode == 0, "mono")
    _, audio = read_wav(out)
    check(audio.shape[1] == 3 * RATE, "looped to 3 s")
    check(np.array_equal(audio[0], audio[1]), "mono input reaches both ears")
    check(np.max(np.abs(audio[0][2 * RATE:])) > 0.2, "the input repeats with --loop")
    print("wav, flac, ogg, opus and mp3 write and read back; mono and --loop")

    # The sequence's title and description in each format's tags, --title
    # over the title; WAV's INFO chunk read as a list of chunks, the others
    # found after their own field names (the MP3's in its ID3v1 tag).
    title = 'Night \u2014 \u00fcber "q"'
    tagged = write_sequence(folder, "tagged.toml", 'title = "Night \\u2014 \\u00fcber \\"q\\""\ndescription = "Down to delta."\nduration = 1\n')
    for extension, before in (("wav", None), ("flac", b"title="), ("ogg", b"TITLE="), ("opus", b"TITLE="), ("mp3", b"TAG")):
        for args, want in (([], title), (["--title", "Mine"], "Mine")):
            path = os.path.join(folder, "tagged." + extension)
            check(run(render, tagged, "-o", path, "--force", "--quiet", *args).returncode == 0, "tagged " + extension)
            with open(path, "rb") as f:
                data = f.read()
            if extension == "wav":
                info = {}
                pos = 12
                while pos + 8 <= len(data):
                    kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
                    if kind == b"LIST" and data[pos + 8:pos + 12] == b"INFO":
                        at = pos + 12
                        while at + 8 <= pos + 8 + size:
                            key, length = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
                            info[key] = data[at + 8:at + 8 + length].rstrip(b"\0").decode()
                            at += 8 + length + (length & 1)
                    pos += 8 + size + (size & 1)
                found = info.get(b"INAM") == want and info.get(b"ICMT") == "Down to delta."
            else:
                found = before + want.encode()[:30 if extension == "mp3" else None] in data and b"Down to delta." in data
            check(found, "%s: the title %r and the description are not in its tags" % (extension, want))
    print("the title and description in the tags of every format, and --title")

    # --quality: pure tones get a generous default (MP3 256 kb/s), and less asks for a smaller file.
    sizes = {}
    for extension in ("ogg", "opus", "mp3"):
        for quality in ([], ["--quality", "2"]):
            path = os.path.join(folder, "quality%d.%s" % (len(quality), extension))
            check(run(render, "-o", path, "--preset", "Alpha", "--duration", "10", "--quiet", *quality).returncode == 0, path)
            sizes[(extension, bool(quality))] = os.path.getsize(path) * 8 / 10 / 1000
    print("kb/s at the default quality and at 2: " + ", ".join("%s %.0f / %.0f" % (e, sizes[(e, False)], sizes[(e, True)]) for e in ("ogg", "opus", "mp3")))
    check(sizes[("mp3", False)] >= 250 and all(sizes[(e, True)] < sizes[(e, False)] for e in ("ogg", "opus", "mp3")), "--quality: %s" % sizes)
    expect_refusal(render, folder, "--quality 11", ["-o", os.path.join(folder, "q.mp3"), "--quality", "11", "--duration", "1"], r"--quality is a number from 0")


def sine(rate, seconds, hz, level=0.5):
    return level * np.sin(2 * np.pi * hz * np.arange(int(rate * seconds)) / rate)


def inputs(render, folder):
    """What an input brings: samples that are not numbers become silence in
    every format; an input at another rate is resampled (Opus takes any
    input); a looping sequence fills its points; a state with base64:
    attributes renders; the summary rounds its time."""
    # 96 NaN and infinite samples in a float input.
    tone = sine(RATE, 2, 1000)
    stereo = np.repeat(tone, 2)
    stereo[1000:1096] = np.nan
    stereo[5000:5004] = np.inf
    bad = write_wav(os.path.join(folder, "nan.wav"), RATE, 2, stereo, float32=True)
    for name in ("nan-out.wav", "nan-out.flac", "nan-out.mp3"):
        out = os.path.join(folder, name)
        args = ["-o", out, "--input", bad, "--set", "mix=0"] + (["--bits", "32"] if name.endswith(".wav") else [])
        result = run(render, *args)
        check(result.returncode == 0, "%s: %s" % (name, result.stderr))
        check("peak -6.02 dBFS" in result.stdout, "%s: summary %r" % (name, result.stdout))
    _, audio = read_wav(os.path.join(folder, "nan-out.wav"))
    check(np.all(np.isfinite(audio)) and np.all(audio[:, 500:548] == 0.0), "NaN reached the file, or was not silence")

    # A 44.1 kHz input: resampled to 48 kHz when asked, and for Opus by itself.
    cd = write_wav(os.path.join(folder, "cd.wav"), 44100, 1, sine(44100, 3, 1000))
    out = os.path.join(folder, "cd48.wav")
    result = run(render, "-o", out, "--input", cd, "--rate", "48000", "--set", "mix=0", "--bits", "32")
    check(result.returncode == 0, "--rate with an input: " + result.stderr)
    rate, audio = read_wav(out)
    check(rate == 48000 and audio.shape[1] == 3 * 48000, "resampled to %d Hz, %d frames" % (rate, audio.shape[1]))
    middle = audio[0][24000:120000]
    check(abs(peak_frequency(middle, 48000) - 1000.0) < 0.05, "the sine is at %.3f Hz" % peak_frequency(middle, 48000))
    check(abs(np.max(np.abs(middle)) - 0.5) < 0.005, "the level is kept: %.4f" % np.max(np.abs(middle)))
    result = run(render, "-o", os.path.join(folder, "cd.opus"), "--input", cd)
    check(result.returncode == 0 and "of Opus at 48000 Hz" in result.stdout, "Opus over a 44.1 kHz input: %r %r" % (result.stdout, result.stderr))
    seq = write_sequence(folder, "rate.toml", 'input = "cd.wav"\nrate = 32000\nloop = true\n[[point]]\nat = "0:07"\nbeat = 6\n')
    result = run(render, seq, "-o", os.path.join(folder, "seq.wav"), "--bits", "32")
    check(result.returncode == 0 and "0:07 of WAV, 32-bit float at 32000 Hz" in result.stdout,
          "a sequence's rate and loop with an input: %r %r" % (result.stdout, result.stderr))
    _, audio = read_wav(os.path.join(folder, "seq.wav"))
    check(np.max(np.abs(audio[0][5 * 32000:])) > 0.3, "the looped input does not repeat to the last point")

    # A state holding attributes named base64:, whatever size they claim.
    state = state_file(folder, "b64.state", '<PARAMETERS base64:x="-1.A" base64:y="2000000000.A"><PARAM id="beat" value="6.0"/></PARAMETERS>')
    result = run(render, "-o", os.path.join(folder, "b64.wav"), "--state", state, "--duration", "1")
    check(result.returncode == 0, "a state with base64: attributes: %s" % result.stderr)

    result = run(render, "-o", os.path.join(folder, "round.wav"), "--duration", "5.9996")
    check(result.stdout.startswith("round.wav: 0:06 of WAV"), "the summary's time: %r" % result.stdout)
    print("NaN input is silence; inputs resampled; a looping sequence fills its points; base64: states render")

    # Looped, a 3 s 101.3 Hz sine joins itself within its own steps in every
    # format the tools read, lossy codecs (whose seeking is rough) included;
    # so does an MP3 cut to half its length, which plays as long as it
    # holds, with a line that says so.
    source = write_wav(os.path.join(folder, "loop-source.wav"), 44100, 2, np.repeat(sine(44100, 3, 101.3), 2))
    for extension in ("wav", "flac", "mp3", "ogg", "opus", "cut.mp3"):
        name = os.path.join(folder, "loop." + extension)
        if extension == "wav":
            shutil.copy(source, name)
        elif extension == "cut.mp3":
            whole = os.path.join(folder, "whole.mp3")
            check(run(render, "-o", whole, "--input", write_wav(os.path.join(folder, "ten.wav"), 44100, 2, np.repeat(sine(44100, 10, 101.3), 2)),
                      "--set", "mix=0", "--quiet", "--fade", "0").returncode == 0, "the MP3 to cut")
            with open(whole, "rb") as f, open(name, "wb") as g:
                g.write(f.read()[:os.path.getsize(whole) // 2])
        else:
            check(run(render, "-o", name, "--input", source, "--set", "mix=0", "--quiet", "--fade", "0").returncode == 0, extension)
        alone = os.path.join(folder, "alone-" + extension + ".wav")
        played = run(render, "-o", alone, "--input", name, "--set", "mix=0", "--bits", "32", "--rate", "44100")
        check(played.returncode == 0, "%s: %s" % (extension, played.stderr))
        _, once = read_wav(alone)
        own = np.max(np.abs(np.diff(once[:, 4800:-4800], axis=1)))
        looped = os.path.join(folder, "looped-" + extension + ".wav")
        check(run(render, "-o", looped, "--input", name, "--loop", "--set", "mix=0", "--bits", "32", "--rate", "44100",
                  "--duration", "12", "--quiet").returncode == 0, extension + " looped")
        _, audio = read_wav(looped)
        joins = np.max(np.abs(np.diff(audio, axis=1)))
        print("%-8s looped: largest step %.4f, its own %.4f; alone %.2f s%s"
              % (extension, joins, own, once.shape[1] / 44100, "; said %r" % played.stderr.strip() if played.stderr else ""))
        # (An equal-power crossfade of a tone with itself, a little out of
        # phase, swells by up to the square root of two.)
        check(joins <= own * 1.5, "%s looped: a step of %.4f at a join, against its own %.4f" % (extension, joins, own))
        if extension == "cut.mp3":
            check(abs(once.shape[1] / 44100 - 5.0) < 0.2 and re.search(r"loop\.cut\.mp3: holds [45]\.\d+ s of audio, though its header says 10\.\d+ s",
                                                                      played.stderr), "the cut MP3: %.2f s, %r" % (once.shape[1] / 44100, played.stderr))


def large_wav(render, folder):
    """A WAV past 4 GiB is written as RF64, whose 64-bit sizes every reader
    of RF64 takes; below that the same option writes a plain WAV."""
    small = os.path.join(folder, "small.wav")
    check(run(render, "-o", small, "--duration", "1", "--quiet").returncode == 0, "the small WAV")
    with open(small, "rb") as f:
        check(f.read(4) == b"RIFF", "a small file is a plain WAV")
    big = os.path.join(folder, "big.wav")
    result = run(render, "-o", big, "--rate", "384000", "--bits", "32", "--duration", "23:30", "--quiet", "--set", "mix=0")
    check(result.returncode == 0, "the large WAV: " + result.stderr)
    frames = 384000 * (23 * 60 + 30)
    with open(big, "rb") as f:
        head = f.read(4096)
        check(head[:4] == b"RF64" and head[8:12] == b"WAVE" and head[12:16] == b"ds64", "not RF64: %r" % head[:16])
        riff_size, data_size, sample_count = struct.unpack("<QQQ", head[20:44])
        check(data_size == frames * 8, "ds64 data size %d, want %d" % (data_size, frames * 8))
        check(riff_size + 8 == os.path.getsize(big), "ds64 RIFF size %d for a file of %d bytes" % (riff_size, os.path.getsize(big)))
        # The PEAK chunk the library adds carries no time, so the same render is the same bytes.
        pos, peak_time = 12, None
        while pos + 8 <= len(head) and head[pos:pos + 4] != b"data":
            size = struct.unpack("<I", head[pos + 4:pos + 8])[0]
            if head[pos:pos + 4] == b"PEAK":
                peak_time = struct.unpack("<I", head[pos + 12:pos + 16])[0]
            pos += 8 + size + (size & 1)
        check(peak_time in (None, 0), "the PEAK chunk's time stamp is %s, not 0" % peak_time)
    print("RF64 past 4 GiB: %d bytes, PEAK time %s; a plain WAV below" % (os.path.getsize(big), peak_time))


def band_levels(signal_, rate, centres):
    """The noise power (dB) in one-third-octave bands around each centre
    (Welch: Hann windows of 2^16, averaged)."""
    n = 1 << 16
    segments = signal_[:len(signal_) // n * n].reshape(-1, n)
    power = np.mean(np.abs(np.fft.rfft(segments * np.hanning(n), axis=1)) ** 2, axis=0)
    f = np.fft.rfftfreq(n, 1.0 / rate)
    return np.array([10 * np.log10(np.mean(power[(f >= c * 2 ** -(1 / 6)) & (f < c * 2 ** (1 / 6))])) for c in centres])


def noise(render, folder):
    """The noise beds: each colour's slope and level measured from a render,
    each ear its own noise, the same bytes twice; summed with an input before
    the processor's input gain."""
    centres = 50 * 2 ** (np.arange(0, 25) / 3)  # 50 Hz to 12.7 kHz in thirds of an octave, and 15 kHz
    centres = np.append(centres, 15000.0)
    octaves = np.log2(centres / 50)
    for colour, slope in (("white", 0.0), ("pink", -3.0), ("brown", -6.0)):
        out = os.path.join(folder, colour + ".wav")
        result = run(render, "-o", out, "--noise", colour, "--set", "mix=0", "--duration", "30", "--bits", "32", "--quiet")
        check(result.returncode == 0, colour + ": " + result.stderr)
        _, audio = read_wav(out)
        rms = 20 * np.log10(np.sqrt(np.mean(audio ** 2, axis=1)))
        levels = band_levels(audio[0], RATE, centres)
        deviation = levels - (levels[0] + slope * octaves)
        fitted = np.polyfit(octaves, levels, 1)[0]
        print("%-5s  RMS %.2f / %.2f dBFS  slope %+.2f dB/octave  largest deviation from %+.0f dB/octave %.2f dB  ears' correlation %+.3f"
              % (colour, rms[0], rms[1], fitted, slope, np.max(np.abs(deviation - np.mean(deviation))), np.corrcoef(audio)[0, 1]))
        check(np.all(np.abs(rms + 20) < 0.5), "%s: RMS %s, want -20 dBFS" % (colour, rms))
        check(np.max(np.abs(deviation - np.mean(deviation))) < 1.0, "%s: more than 1 dB off %+.0f dB/octave: %s" % (colour, slope, deviation.round(2)))
        check(abs(np.corrcoef(audio)[0, 1]) < 0.05, colour + ": the ears share their noise")
        check(abs(np.mean(audio)) < 0.002, colour + ": a DC offset")

    again = os.path.join(folder, "again.wav")
    check(run(render, "-o", again, "--noise", "pink", "--set", "mix=0", "--duration", "30", "--bits", "32", "--quiet").returncode == 0, "again")
    with open(again, "rb") as a, open(os.path.join(folder, "pink.wav"), "rb") as b:
        check(a.read() == b.read(), "the same render is not the same bytes")
    check(run(render, "-o", again, "--noise", "pink", "--set", "mix=0", "--duration", "30", "--bits", "32", "--quiet", "--seed", "7",
              "--force").returncode == 0, "seed")
    with open(again, "rb") as a, open(os.path.join(folder, "pink.wav"), "rb") as b:
        check(a.read() != b.read(), "--seed changes nothing")

    # Summed with an input, before the input gain: -6 dB lowers both.
    tone = write_wav(os.path.join(folder, "tone.wav"), RATE, 1, sine(RATE, 5, 1000))
    for gain in (0, -6):
        out = os.path.join(folder, "over%d.wav" % gain)
        check(run(render, "-o", out, "--input", tone, "--noise", "white", "--set", "mix=0", "--set", "input=%d" % gain, "--bits", "32",
                  "--quiet").returncode == 0, "noise over an input")
        _, audio = read_wav(out)
        scale = 10 ** (gain / 20)
        residual = audio[0] - scale * sine(RATE, 5, 1000)
        level = 20 * np.log10(np.sqrt(np.mean(residual ** 2)))
        check(abs(level - (-20 + gain)) < 0.3, "input gain %d dB: the noise under the input is at %.2f dBFS" % (gain, level))
    print("three colours within 1 dB of their slopes from 50 Hz to 15 kHz; the same bytes twice; summed with an input")


def clean_edges(render, folder):
    """16-bit output dithered and rounded, 24-bit rounded; a looped input's
    splice and a jump without a click."""
    quiet_tone = ["--duration", "10", "--set", "tone=-40", "--quiet"]
    reference = os.path.join(folder, "ref.wav")
    check(run(render, "-o", reference, "--bits", "32", *quiet_tone).returncode == 0, "float render")
    _, exact = read_wav(reference)
    sixteen = os.path.join(folder, "16.wav")
    check(run(render, "-o", sixteen, "--bits", "16", *quiet_tone).returncode == 0, "16-bit render")
    _, dithered = read_wav(sixteen)
    error = (dithered - exact) * 32768
    dc = np.abs(np.mean(error, axis=1))
    check(np.all(dc < 0.05), "16-bit DC offset %s LSB" % dc)
    check(np.all(np.abs(np.std(error, axis=1) - 0.5) < 0.05), "16-bit error RMS %s LSB, want 0.5 (rounding and TPDF dither)" % np.std(error, axis=1))
    n = 1 << 16
    segments = dithered[0][:len(dithered[0]) // n * n].reshape(-1, n)
    power = np.mean(np.abs(np.fft.rfft(segments * np.hanning(n), axis=1)) ** 2, axis=0)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    floor = power[(f > 20) & (np.abs(f - 216) > 20) & (np.abs(f - 224) > 20)]
    spur = 10 * np.log10(np.max(floor) / np.median(floor))
    check(spur < 12, "a spur %.1f dB above the dither floor" % spur)

    # Full scale stays in range: +1 and -1 in, the largest and smallest codes out.
    edges = write_wav(os.path.join(folder, "edges.wav"), RATE, 1, np.tile([1.0, -1.0, 0.0], RATE), float32=True)
    for bits, largest in ((16, 32767), (24, 8388607)):
        out = os.path.join(folder, "edges%d.wav" % bits)
        check(run(render, "-o", out, "--input", edges, "--set", "mix=0", "--bits", str(bits), "--quiet", "--fade", "0").returncode == 0, "full scale")
        with open(out, "rb") as f:
            data = f.read()
        body = data[data.index(b"data") + 8:]
        width = bits // 8
        codes = np.frombuffer(b"".join(body[i:i + width] + (b"\0" if width == 3 else b"") for i in range(0, min(len(body), 600 * width), width)),
                              dtype="<i2" if bits == 16 else "<i4")
        if bits == 24:
            codes = (codes << 8) >> 8
        check(codes.max() == largest and codes.min() == -largest - 1, "%d-bit full scale: %d to %d" % (bits, codes.min(), codes.max()))
    print("16-bit: DC %.3f / %.3f LSB, error RMS %.2f LSB, largest spur %.1f dB over the floor; full scale in range" % (dc[0], dc[1], np.std(error), spur))

    # A looped 0.2537 s sine: the splice is no steeper than the sine itself.
    looped_input = sine(RATE, 0.2537, 440)
    short = write_wav(os.path.join(folder, "short.wav"), RATE, 1, looped_input, float32=True)
    out = os.path.join(folder, "looped.wav")
    check(run(render, "-o", out, "--input", short, "--loop", "--duration", "3", "--set", "mix=0", "--bits", "32", "--quiet").returncode == 0, "loop")
    _, audio = read_wav(out)
    own, splice = np.max(np.abs(np.diff(looped_input))), np.max(np.abs(np.diff(audio[0])))
    check(splice <= own * 1.01, "the loop's largest step %.4f, the input's own %.4f" % (splice, own))
    # A file made to loop (a whole number of cycles) is spliced as it is: no fade, no level change.
    seamless = write_wav(os.path.join(folder, "seamless.wav"), RATE, 1, sine(RATE, 1, 480), float32=True)
    check(run(render, "-o", out, "--input", seamless, "--loop", "--duration", "3", "--set", "mix=0", "--bits", "32", "--quiet",
              "--force", "--fade", "0").returncode == 0, "seamless loop")
    _, audio = read_wav(out)
    check(np.max(np.abs(audio[0] - np.tile(sine(RATE, 1, 480), 3).astype(np.float32))) < 1e-6, "a seamless loop was changed")

    # Every run fades in over its first 10 ms and out over its last, from
    # --from too: each frame is the unfaded one times its place in the fade;
    # --fade sets another length.
    for args, fade in (([], RATE // 100), (["--from", "0.5"], RATE // 100), (["--fade", "0.05"], RATE // 20)):
        faded, whole = os.path.join(folder, "faded.wav"), os.path.join(folder, "unfaded.wav")
        common = ["--preset", "Alpha", "--noise", "pink", "--duration", "2", "--bits", "32", "--quiet", "--force"]
        check(run(render, "-o", faded, *common, *args).returncode == 0, "fades %s" % args)
        check(run(render, "-o", whole, *common, *[a for a in args if a not in ("--fade", "0.05")], "--fade", "0").returncode == 0, "no fades")
        _, a = read_wav(faded)
        _, b = read_wav(whole)
        ramp = (np.arange(fade) + 0.5) / fade
        want = b.astype(np.float64).copy()
        want[:, :fade] *= ramp
        want[:, -fade:] *= ramp[::-1]
        print("fades %s: %d frames in and out; first frames %.2e, last %.2e" % (args or "(default)", fade, np.max(np.abs(a[:, 0])), np.max(np.abs(a[:, -1]))))
        check(np.max(np.abs(a - want)) < 1e-6, "fades %s: not a %d-frame fade at each end (off by %.2e)" % (args, fade, np.max(np.abs(a - want))))

    # A jump of the tone level from -12 to -60 dB, mid-cycle.
    seq = write_sequence(folder, "jump.toml", 'duration = 4\n[start]\ntone = -12\n[[point]]\nat = 2.0104\njump = true\ntone = -60\n')
    out = os.path.join(folder, "jump.wav")
    check(run(render, seq, "-o", out, "--bits", "32", "--quiet").returncode == 0, "jump")
    _, audio = read_wav(out)
    steady = np.max(np.abs(np.diff(audio[:, :RATE * 2])))
    at_jump = np.max(np.abs(np.diff(audio[:, RATE * 2:RATE * 2 + RATE // 10])))
    settled = np.max(np.abs(audio[:, int(RATE * 2.04):]))
    check(at_jump < 1.2 * steady, "the jump's largest step %.4f, %.1f times the steady tones'" % (at_jump, at_jump / steady))
    check(abs(settled - 10 ** (-60 / 20)) < 1e-4, "the jump did not reach -60 dB within 30 ms: %.5f" % settled)
    # A jump at the start is the starting value; one just before the end still arrives.
    seq = write_sequence(folder, "edges.toml", 'duration = 2\n[[point]]\nat = 0\njump = true\nmix = 0\n[[point]]\nat = 1.99\njump = true\nmix = 100\n')
    check(run(render, seq, "-o", out, "--bits", "32", "--quiet", "--force", "--fade", "0").returncode == 0, "edge jumps")
    _, audio = read_wav(out)
    check(np.all(audio[:, :RATE] == 0.0) and np.max(np.abs(audio[:, -64:])) > 0.06, "a jump at 0 or just before the end")
    print("loop splice step %.4f (the input's own %.4f); jump step %.4f (%.1fx the steady tones')" % (splice, own, at_jump, at_jump / steady))



def shipped(render, folder, sequences):
    """Every shipped sequence renders, and ends in true silence: dither
    leaves digital silence alone."""
    names = sorted(n for n in os.listdir(sequences) if n.endswith(".toml"))
    check(len(names) >= 10, "shipped sequences: %s" % names)
    for name in names:
        out, log = os.path.join(folder, name + ".wav"), os.path.join(folder, name + ".log")
        result = run(render, os.path.join(sequences, name), "-o", out, "--rate", "8000", "--bits", "16", "--automation-log", log)
        check(result.returncode == 0, name + ": " + result.stderr)
        print(result.stdout.strip())
        _, audio = read_wav(out)
        check(np.all(audio[:, -4 * 8000:] == 0.0), name + ": the last seconds are not silence")
        # "mix" goes to 0 only at the end, in one short ramp: it holds until then.
        with open(log) as f:
            mix = [(int(frame), value) for frame, lane, value, *_ in (line.split() for line in f) if lane == "mix"]
        changed = [frame for frame, value in mix if value != mix[0][1]]
        check(not changed or changed[-1] - changed[0] <= 0.05 * 8000, name + ": mix moves before the end")
        os.remove(out)


def run_scenario(scenarios, prefix):
    """The scenario named on the command line, in a folder of its own."""
    render, scenario = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        scenarios[scenario](render, folder, *sys.argv[3:])
        print(scenario + ": passed")
        return 0
    except Failure as failure:
        print("%s: FAILED: %s" % (scenario, failure))
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_scenario({"same_as_vst3": same_as_vst3, "frequencies": frequencies, "bad_input": bad_input,
                           "interrupted": interrupted, "terminal": terminal, "formats": formats, "shipped": shipped,
                           "inputs": inputs, "large_wav": large_wav, "noise": noise, "clean_edges": clean_edges}, "orvantel-render-"))
