"""orvantel-play as its users run it, on a real JACK server (dummy back-end,
48 kHz, 256-frame periods, synchronous so the Python recorder misses no
cycle). One scenario per run:

    play_e2e.py <orvantel-play> <orvantel-render> recording
    play_e2e.py <orvantel-play> <orvantel-render> control
    play_e2e.py <orvantel-play> <orvantel-render> realtime <play_realtime_check> <interposer library>
"""

import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import threading
import time

import jack
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "render"))
from harness import RATE, Failure, Session, check, wait_for  # noqa: E402
from render_e2e import read_wav, write_wav  # noqa: E402

# Glides, a jump, a looped input at another rate and a pink bed: every path
# from the sequence to the samples.
SEQUENCE = """
duration = "0:10"
rate = 48000
input = "voice.wav"
loop = true
noise = "pink"
[start]
carrier = 200
beat = 4.0
tone = -20
noise = -30
[[point]]
at = "0:04"
carrier = 320
beat = 10.0
noise = -24
[[point]]
at = "0:07"
jump = true
beat = 16
tone = -30
"""

# Two layers (one looped and resampled, one faded in late and panned) under
# three cues of each kind, the clips and speech dipping the layers and the
# noise; --from starts in the middle of the second spoken cue.
SOUNDTRACK = """
duration = "0:07"
rate = 48000
noise = "pink"
[start]
mix = 0
noise = -30
[[layer]]
file = "voice.wav"
loop = true
[layer.start]
level = -6
[[layer.point]]
at = "0:05"
level = -18
[[layer]]
file = "voice-long.wav"
at = "0:01.5"
until = "0:06"
fade = "1"
pan = 0.6
""" + "".join("""
[[cue]]
at = "0:0%s"
kind = "bell"
frequency = %d
level = -14
pan = %s
""" % (at, hz, pan) for at, hz, pan in (("0.2", 440, "-0.5"), ("2.5", 660, "0"), ("5.9", 880, "0.5"))) + "".join("""
[[cue]]
at = "0:0%s"
kind = "clip"
file = "voice.wav"
level = -10
ducking = 9
""" % at for at in ("1.0", "3.3", "6.5")) + "".join("""
[[cue]]
at = "0:0%s"
kind = "speech"
text = "%s"
voice = "%s"
ducking = 6
""" % cue for cue in (("0.5", "breathe out", "en"), ("2.0", "let the body grow heavy", "en-us"), ("4.4", "wake", "de")))
SOUNDTRACK_MIDDLE = "0:02.6"

# Voices from an .sbg file: binaural, isochronic and pink noise over the
# input at a gliding level, with a slide, a stop and a start; a bell, a
# spin, a square wave and a custom waveform too.
SBG = """## voices, for the player
-m voice-long.wav
wave00: 0 5 10 5
a: 200+10/30 pink/20 mix/40 bell+440/10 spin:300+1/10
b: 300@8/40 200-6/30 mix/20 square:150/10 wave00:250+4/10
off: -
NOW a
+00:00:04 == b
+00:00:08 off
"""


def voices_sequence(folder, count=16):
    """A sequence of `count` gliding voices of every kind over pink noise."""
    kinds = ("binaural", "monaural", "isochronic", "noise")
    text = 'duration = "0:10"\nrate = 48000\nnoise = "pink"\n[start]\nmix = 0\nnoise = -40\n'
    for v in range(count):
        kind = kinds[v % len(kinds)]
        lanes = {"binaural": "carrier = %g\nbeat = %g\n", "monaural": "carrier = %g\n", "isochronic": "carrier = %g\npulse = %g\n",
                 "noise": ""}[kind]
        values = (100 + 37.3 * v, 4 + 0.7 * v)[:lanes.count("%g")]
        text += '[[voice]]\nkind = "%s"\n%s[voice.start]\n%slevel = -40\n' % (
            kind, 'colour = "brown"\n' if kind == "noise" else "", lanes % values)
        text += '[[voice.point]]\nat = "0:0%d"\n%slevel = -30\n' % (2 + v % 6, "jump = true\n" if v % 2 else "")
    path = os.path.join(folder, "voices.toml")
    with open(path, "w") as f:
        f.write(text)
    return path


class Recorder:
    """A JACK client that records both of its inputs from when it is armed."""

    @classmethod
    def open(cls, server):
        try:
            return cls(jack.Client("recorder", servername=server, no_start_server=True))
        except jack.JackError:
            return None

    def __init__(self, client):
        self.client = client
        self.ports = [client.inports.register("in_%d" % i) for i in (1, 2)]
        self.buffer = np.zeros((2, 40 * RATE), dtype=np.float32)
        self.filled = 0
        self.armed = False
        client.set_process_callback(self._process)
        client.activate()

    def _process(self, frames):
        if self.armed:
            n = min(frames, self.buffer.shape[1] - self.filled)
            for channel, port in enumerate(self.ports):
                self.buffer[channel, self.filled:self.filled + n] = port.get_array()[:n]
            self.filled += n

    def record(self, client_name="Orvantel"):
        """Connects to the player as soon as its ports show, and records."""
        self.filled = 0
        self.armed = True

        def wired():
            try:
                for i in (1, 2):
                    self.client.connect("%s:out_%d" % (client_name, i), "recorder:in_%d" % i)
                return True
            except jack.JackError:
                return False
        wait_for("the player's JACK ports", wired, timeout=20, interval=0.005)

    def take(self):
        self.armed = False
        return self.buffer[:, :self.filled].copy()

    def close(self):
        self.client.deactivate()
        self.client.close()


def write_fixtures(folder):
    # A 44.1 kHz voice-like input of 1.3 s, resampled and looped by both programs.
    t = np.arange(int(1.3 * 44100)) / 44100
    voice = 0.3 * np.sin(2 * np.pi * 180 * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 3 * t))
    write_wav(os.path.join(folder, "voice.wav"), 44100, 1, voice)
    # An .sbg file's soundtrack ends its run: this one lasts past the file.
    write_wav(os.path.join(folder, "voice-long.wav"), 44100, 1, np.tile(voice, 8))
    with open(os.path.join(folder, "voices.sbg"), "w") as f:
        f.write(SBG)
    with open(os.path.join(folder, "soundtrack.toml"), "w") as f:
        f.write(SOUNDTRACK)
    path = os.path.join(folder, "session.toml")
    with open(path, "w") as f:
        f.write(SEQUENCE)
    return path


def render(renderer, folder, *args):
    out = os.path.join(folder, "render-%d.wav" % len(os.listdir(folder)))
    result = subprocess.run([renderer, *args, "-o", out, "--bits", "32", "--quiet"], capture_output=True, text=True)
    check(result.returncode == 0, "render: " + result.stderr)
    return read_wav(out)[1]


def compare(recording, rendered, what):
    """The player's samples equal the render's, from wherever the recorder
    came in to the render's end, and silence after it."""
    sounding = np.nonzero(np.any(recording != 0, axis=0))[0]
    check(len(sounding) > 0, what + ": nothing recorded")
    first = sounding[0]
    candidates = np.nonzero((rendered[0] == recording[0, first]) & (rendered[1] == recording[1, first]))[0]
    offset = None
    for k in candidates:
        n = min(4096, rendered.shape[1] - k, recording.shape[1] - first)
        if np.array_equal(rendered[:, k:k + n], recording[:, first:first + n]):
            offset = k
            break
    check(offset is not None, what + ": the recording's first samples are nowhere in the render")
    length = rendered.shape[1] - offset
    check(recording.shape[1] - first >= length, what + ": the recording stops %d frames before the render's end"
          % (length - (recording.shape[1] - first)))
    played = recording[:, first:first + length]
    differing = np.count_nonzero(np.any(played != rendered[:, offset:], axis=0))
    print("%s: recorder came in at render frame %d (%.3f s); %d frames compared, %d differ; largest difference %.3g"
          % (what, offset, offset / RATE, length, differing, np.max(np.abs(played - rendered[:, offset:]))))
    check(offset < RATE // 2, what + ": the recorder missed %.2f s" % (offset / RATE))
    check(differing == 0, what + ": the played samples differ from the render")
    check(not np.any(recording[:, first + length:]), what + ": sound after the end")


def stalled_pipe(folder, name, seconds=1):
    """A FIFO whose writer sends a WAV header and `seconds` of audio, then
    stalls with the pipe open (until the test ends)."""
    path = os.path.join(folder, name)
    os.mkfifo(path)
    body = (np.round(0.2 * np.sin(2 * np.pi * 300 * np.arange(60 * RATE) / RATE) * 32767).astype("<i2").repeat(2)).tobytes()
    header = (b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16)
              + b"data" + struct.pack("<I", len(body)))

    def write():
        try:
            with open(path, "wb", buffering=0) as f:
                f.write(header + body[:RATE * 4 * seconds])
                time.sleep(3600)
        except OSError:
            pass
    threading.Thread(target=write, daemon=True).start()
    return path


def recording(session, player, renderer):
    """What the player sends to the device is the render, sample for sample,
    from the start and from --from, with voices, layers and cues, and from an
    .sbg file too;
    the end of the sequence ends the program."""
    folder = session.work
    sequence = write_fixtures(folder)
    recorder = session.client
    renders = os.path.join(folder, "renders")
    os.makedirs(renders)
    sbg = os.path.join(folder, "voices.sbg")
    soundtrack = os.path.join(folder, "soundtrack.toml")
    for file, args in ((sequence, []), (sequence, ["--from", "0:03.5"]), (sbg, ["--rate", "48000"]), (voices_sequence(folder), ["--from", "0:01"]),
                       (soundtrack, []), (soundtrack, ["--from", SOUNDTRACK_MIDDLE])):
        what = "play %s %s" % (os.path.basename(file), " ".join(args))
        rendered = render(renderer, renders, file, *args)
        started = time.monotonic()
        app = session.start_app(file, *args, program=player)
        recorder.record()
        code = app.wait(30)
        took = time.monotonic() - started
        time.sleep(0.1)
        recorded = recorder.take()
        check(code == 0, "%s: exit code %s at the end of the sequence" % (what, code))
        # It ends by itself (a synchronous server slows down with a loaded machine).
        check(took < 3 * rendered.shape[1] / RATE + 5, "%s: took %.1f s for %.1f s" % (what, took, rendered.shape[1] / RATE))
        compare(recorded, rendered, what)
        with open(os.path.join(folder, "program-%d.log" % (len(session.apps) - 1))) as log:
            printed = log.read()
        check(printed == "", "%s: printed %r with no terminal" % (what, printed))


def control(session, player, renderer):
    """Ctrl-C and SIGTERM stop it within a second; an unknown device and a
    missing server are one-line errors; the keys on a terminal; a server that
    hangs or quits under it ends it with an error."""
    # Also while it waits for an input piped to it that has stalled, at the
    # start and when reading the pipe up to --from.
    for how, code, extra in ((signal.SIGINT, 130, []), (signal.SIGTERM, 143, []),
                             (signal.SIGINT, 130, ["--input", stalled_pipe(session.work, "stalled.wav")]),
                             (signal.SIGTERM, 143, ["--input", stalled_pipe(session.work, "stalled-from.wav"), "--from", "3"])):
        app = session.start_app("--preset", "Alpha", "--duration", "60", *extra, program=player)
        wait_for("the player's ports", lambda: any(p.name.startswith("Orvantel:") for p in session.client.client.get_ports()))
        time.sleep(0.5)
        started = time.monotonic()
        app.send_signal(how)
        returned = app.wait(10)
        took = time.monotonic() - started
        what = how.name + (" (stalled pipe%s)" % (", --from" if "--from" in extra else "") if extra else "")
        print("%s: exit %d after %.2f s" % (what, returned, took))
        check(returned == code and took < 1.0, "%s: exit %s after %.2f s" % (what, returned, took))

    for args, env, pattern in ((["--device", "nosuch"], {}, r'^orvantel-play: no audio output device named "nosuch" \(see --list-devices\)$'),
                               ([], {"JACK_DEFAULT_SERVER": "nothing-here"}, r"^orvantel-play: (no audio output device found|cannot open the audio device)"),
                               (["--from", "2:00"], {"JACK_DEFAULT_SERVER": "nothing-here"}, r"^orvantel-play: --from 2:00 is not before the end, 1:00$")):
        result = subprocess.run([player, "--preset", "Alpha", "--duration", "60", *args], capture_output=True, text=True,
                                env=dict(session.env, **env), timeout=30)
        message = result.stderr.strip()
        print("%s: exit %d, %r" % (" ".join(args) or "no server", result.returncode, message))
        check(result.returncode != 0 and re.search(pattern, message) and len(message.splitlines()) == 1,
              "%s: exit %d, %r" % (args, result.returncode, message))

    # An input that stops coming (a pipe that stalls after 4 s): the sound
    # fades into the silence rather than stopping mid-waveform.
    app = session.start_app("--input", stalled_pipe(session.work, "stalls.wav", 4), "--set", "mix=0", "--duration", "60", program=player)
    session.client.record()
    time.sleep(6)
    heard = session.client.take()
    app.send_signal(signal.SIGINT)
    app.wait(10)
    sounding = np.nonzero(np.any(heard != 0, axis=0))[0]
    check(len(sounding) > 0, "the stalled input: nothing recorded")
    last = sounding[-1]
    tail = heard[:, max(0, last - RATE // 10):last + 2]
    own = 0.2 * 2 * np.pi * 300 / RATE
    print("the stalled input: sound to %.2f s, then silence; the largest step into it %.4f (the sine's own %.4f)"
          % (last / RATE, np.max(np.abs(np.diff(tail, axis=1))), own))
    check(np.max(np.abs(np.diff(tail, axis=1))) <= own * 1.2, "the stalled input: a cut into silence")

    # Noise at 0 dB clips: the player says how many samples, as the render does.
    loud = ["--preset", "Alpha", "--noise", "white", "--set", "noise=0", "--duration", "2", "--rate", "48000"]
    played = subprocess.run([player, *loud], capture_output=True, text=True, env=session.env, timeout=30)
    run_render = subprocess.run([renderer, *loud, "-o", os.path.join(session.work, "loud.wav"), "--bits", "32"],
                                           capture_output=True, text=True, timeout=60)
    said = re.search(r"^orvantel-play: (\d+) samples clipped at the \+-1 limit: lower \"input\" or \"output\" \(or \"noise\"\)$",
                     played.stderr.strip())
    counted = re.search(r"(\d+) samples clipped", run_render.stdout)
    print("clipping: the player says %r; the render %r" % (played.stderr.strip(), run_render.stdout.strip()))
    check(played.returncode == 0 and said and counted and said.group(1) == counted.group(1), "clipping reported: %r" % played.stderr)

    # On a terminal, an hour into a looped 44.1 kHz input: the status line
    # at once, space pauses (the position holds), the right arrow moves 30 s
    # on, q quits with exit 0.
    write_fixtures(session.work)
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(player, [player, "--preset", "Alpha", "--input", os.path.join(session.work, "voice.wav"), "--loop",
                           "--duration", "2:00:00", "--from", "1:00:00"], session.env)
    output = b""

    def read_for(seconds, until=None):
        """Reads for that long, or until `until` holds of the latest whole status line."""
        nonlocal output
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    output += os.read(fd, 4096)
                except OSError:
                    break
                latest = output.decode(errors="replace").split("\r")[-1]
                if until is not None and " / 2:00:00" in latest and len(latest) >= 78 and until(latest.strip()):
                    return  # (status lines are padded to 78 characters: this one is whole)

    def last_status():
        lines = [line for line in output.decode(errors="replace").split("\r") if " / 2:00:00" in line]
        check(lines, "no status line in %r" % output[-300:])
        return lines[-1].strip()

    read_for(1.5, until=lambda line: re.match(r"^> 1:00:0[01] / 2:00:00  beat 10\.00 Hz  carrier 250\.0 Hz", line))
    first = last_status()
    check(re.match(r"^> 1:00:0[01] / 2:00:00  beat 10\.00 Hz  carrier 250\.0 Hz", first), "status line %r" % first)
    os.write(fd, b" ")
    read_for(1.0)
    paused = last_status()
    read_for(1.5)
    check(paused.startswith("|| ") and last_status() == paused, "paused: %r then %r" % (paused, last_status()))
    os.write(fd, b"\x1b[C")
    read_for(0.8, until=lambda line: re.match(r"^\|\| 1:00:3[0-2] / 2:00:00", line))
    moved = last_status()
    check(re.match(r"^\|\| 1:00:3[0-2] / 2:00:00", moved), "30 s on while paused: %r" % moved)
    os.write(fd, b" ")
    read_for(1.2, until=lambda line: line.startswith("> "))
    check(last_status().startswith("> "), "resumed: %r" % last_status())
    os.write(fd, b"q")
    started = time.monotonic()
    _, status = os.waitpid(pid, 0)
    print("status lines: %r, %r, %r; q: exit %d after %.2f s" % (first, paused, moved, os.waitstatus_to_exitcode(status), time.monotonic() - started))
    check(os.waitstatus_to_exitcode(status) == 0, "q: exit %d" % os.waitstatus_to_exitcode(status))
    os.close(fd)

    # Started in the background by a shell with job control, it plays to the
    # end rather than being stopped for touching the terminal.
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/bin/bash", ["bash", "--norc", "-m", "-c", '"$0" --preset Alpha --duration 2 & wait $!; echo "status=$?"', player],
                  session.env)
    output = b""
    read_for(8)
    os.waitpid(pid, 0)
    os.close(fd)
    print("in the background: %r" % output.decode(errors="replace").strip())
    check(b"status=0" in output, "in the background: %r" % output)

    # On a terminal 50 columns wide, with "q" typed before it started: the
    # typed-ahead "q" is not a key; the status line fits the width (no line
    # ends while playing); right arrow past the end stops there, paused, and
    # left goes back; after a stop and a continue (the shell puts the
    # terminal back as it keeps it) the keys work again without Enter.
    pid, fd = pty.fork()
    if pid == 0:
        import fcntl
        import termios
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 50, 0, 0))
        time.sleep(0.3)  # "q" arrives before the player starts
        os.execve(player, [player, "--preset", "Alpha", "--duration", "0:50", "--from", "0:20"], session.env)
    os.write(fd, b"q")
    output = b""

    def latest():
        return output.decode(errors="replace").split("\r")[-1].strip()

    def pause_and_wait(until, seconds=1.5):
        nonlocal output
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not until(latest()):
            if select.select([fd], [], [], 0.05)[0]:
                output += os.read(fd, 4096)

    pause_and_wait(lambda line: line.startswith("> 0:2"), 3)
    pause_and_wait(lambda line: False, 0.6)
    check(os.waitpid(pid, os.WNOHANG) == (0, 0), "the typed-ahead q quit it")
    lines = [line for line in output.decode(errors="replace").split("\r") if line.strip()]
    check(lines and all(len(line) <= 49 for line in lines) and b"\n" not in output,
          "status lines at 50 columns: %r" % lines[-3:])
    print("50 columns: %r" % lines[-1])
    os.write(fd, b"\x1b[C")
    pause_and_wait(lambda line: line.startswith("|| 0:49 / 0:50"))
    at_end = latest()
    os.write(fd, b"\x1b[D")
    pause_and_wait(lambda line: line.startswith("|| 0:19 / 0:50"))
    back = latest()
    check(at_end.startswith("|| 0:49 / 0:50") and back.startswith("|| 0:19 / 0:50"), "past the end %r, then back %r" % (at_end, back))
    import termios
    os.kill(pid, signal.SIGSTOP)
    cooked = termios.tcgetattr(fd)
    cooked[3] |= termios.ICANON | termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, cooked)
    os.kill(pid, signal.SIGCONT)
    time.sleep(0.3)
    os.write(fd, b" ")
    pause_and_wait(lambda line: line.startswith("> 0:19"))
    resumed = latest()
    os.write(fd, b"q")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    print("past the end: %r; back: %r; after a stop and continue, space: %r" % (at_end, back, resumed))
    check(resumed.startswith("> 0:19") or resumed.startswith("> 0:2"), "space after a stop and continue: %r" % resumed)
    check(os.waitstatus_to_exitcode(status) == 0, "q: exit %d" % os.waitstatus_to_exitcode(status))

    # The JACK server quits, then hangs, under it: an error each time, not a
    # player waiting forever. Each starts once the player is connected, so
    # the device is open and playing.
    def playing_player():
        app = session.start_app("--preset", "Alpha", "--duration", "60", program=player)
        jack_client = session.client.client
        wait_for("the player's connections", lambda: any(jack_client.get_all_connections(p)
                                                          for p in jack_client.get_ports() if p.name.startswith("Orvantel:")))
        # Sound means the device is open, and Ctrl-C and SIGTERM are the
        # player's own (until then they keep their default action).
        recorder = session.client
        recorder.record()
        wait_for("the player's sound", lambda: np.any(recorder.buffer[:, :recorder.filled] != 0))
        recorder.take()
        return app

    def ended(what, app, code, message):
        started = time.monotonic()
        try:
            returned = app.wait(15)
        except subprocess.TimeoutExpired:
            app.kill()
            returned = app.wait()
        with open(os.path.join(session.work, "program-%d.log" % session.apps.index(app))) as log:
            said = log.read().strip()
        print("%s: exit %d after %.1f s, %r" % (what, returned, time.monotonic() - started, said))
        check(returned == code and said == message, "%s: exit %d, %r" % (what, returned, said))

    stopped = "orvantel-play: the audio device stopped (system, JACK)"
    app = playing_player()
    session.client.close()
    session.client = None
    session.jackd.terminate()  # a killed server would keep its slot in JACK's registry (eight at most)
    session.jackd.wait()
    ended("server gone", app, 1, stopped)

    # A hung server calls back no more and says nothing: after 3 s the
    # device has stopped, and Ctrl-C or SIGTERM before then still end the
    # player, which never waits for the server to answer. (A synchronous
    # server does not recover from a hang: a new one each time.)
    for what, how, code, message in (("server hung", None, 1, stopped), ("server hung, then SIGINT", signal.SIGINT, 130, ""),
                                      ("server hung, then SIGTERM", signal.SIGTERM, 143, "")):
        session._start_jack()
        app = playing_player()
        session.jackd.send_signal(signal.SIGSTOP)
        try:
            if how is not None:
                time.sleep(0.5)
                app.send_signal(how)
            ended(what, app, code, message)
        finally:
            session.jackd.send_signal(signal.SIGCONT)
            session.client.close()
            session.client = None
            session.jackd.terminate()
            session.jackd.wait()


def realtime(session, player, renderer, checker, interposer):
    """The player's callback, armed under the interposer through a whole
    sequence with glides, a jump, noise and a resampled, looped input; and
    with layers and cues."""
    # Then sixteen voices of every kind, gliding and jumping, over noise; and
    # from part-way, as the sequences window starts every time it plays.
    fixture = write_fixtures(session.work)
    soundtrack = os.path.join(session.work, "soundtrack.toml")
    for sequence, args in ((fixture, []), (voices_sequence(session.work), []), (fixture, ["--from", "0:04.37"]),
                           (soundtrack, ["--from", SOUNDTRACK_MIDDLE])):
        result = subprocess.run([checker, sequence, *args], capture_output=True, text=True, timeout=60,
                                env=dict(session.env, LD_PRELOAD=interposer))
        print(result.stdout + result.stderr)
        check(result.returncode == 0 and "PASS" in result.stdout, "the real-time check failed with " + os.path.basename(sequence))


def main():
    player, renderer, scenario = sys.argv[1:4]
    scenarios = {"recording": recording, "control": control, "realtime": realtime}
    session = Session(player, display=False, probe=Recorder, synchronous=True)
    try:
        scenarios[scenario](session, player, renderer, *sys.argv[4:])
    except Failure as failure:
        print("%s: FAILED: %s (logs in %s)" % (scenario, failure, session.work))
        session.close(keep_logs=True)
        sys.exit(1)
    session.close()
    print(scenario + ": passed")


if __name__ == "__main__":
    main()
