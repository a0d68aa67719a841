"""The standalone program under a long soak: a real-time JACK server at
64-frame periods, both cores busy with other work at normal priority, and the
parameters dragged in the window every few milliseconds. Beside it, at the
same time, the same soak with the program's audio off (its window dragged
through the same moves) and a bare pass-through client in its place in the
graph: the measure of what the machine, the test and the window cost by
themselves.

    soak.py <program> <pass-through client> <JackSoakProbe> [--seconds N] [--rounds R]

The program must cause no more stalls (runs of xruns) than the pass-through,
within chance (see allowed_stalls), and every output sample must be finite
and within ±1.
Exits 77 (skipped) where real-time scheduling is not permitted.
"""

import argparse
import concurrent.futures
import ctypes
import os
import random
import subprocess
import sys
import threading
import time

from harness import RATE, Session, blob_values, check, from_base64, read_settings, wait_for

PERIOD = 64

# The generic editor without the notification bar (the input is unmuted):
# six slider rows 40 pixels apart, the thumb's centre travelling over x 138 to
# 293. Each pixel on the track is a different parameter value (the coarsest,
# carrier, moves 6.3 Hz a pixel on a 0.1 Hz grid).
ROW_Y = [50 + 40 * row for row in range(6)]
TRACK = (138, 293)
MINIMUMS = {"input": -24.0, "carrier": 20.0, "beat": 0.5, "tone": -60.0, "mix": 0.0, "output": -24.0}

# JACK named outright: on a first start the program takes ALSA when it has any
# device, and ALSA's own JACK plug-in counts as one.
SETTINGS = {
    "shouldMuteInput": "0",
    "audioSetup": '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>',
}

# The window and its drags without the audio: the program looks for a JACK
# server of another name, finds none and opens no device.
WITHOUT_AUDIO = {"JACK_DEFAULT_SERVER": "orvantel-soak-no-server"}


class Recorder:
    """The soak's measuring client is JackSoakProbe, in C: it plays noise and
    a sine into the program, checks every sample that comes back and counts
    the server's xruns, all without waiting for anything. (A client in Python
    waits for the interpreter lock in its process callback, held by threads
    at normal priority that the load delays.) It runs as a process of its
    own, and the JACK tools wire it: one process can be a client of one JACK
    server only, and the soak runs two."""

    program = None  # the JackSoakProbe executable, set from the command line
    ports = "soak"  # its client name

    @classmethod
    def open(cls, server):
        recorder = cls(server)
        if recorder.reported.is_set():
            return recorder
        recorder.close()  # no server yet
        return None

    def __init__(self, server):
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=server)
        self.figures = {}
        self.reported = threading.Event()
        self.ended = threading.Event()
        self.process = subprocess.Popen([self.program, self.ports], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=self.env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_for("JackSoakProbe", lambda: self.reported.is_set() or self.ended.is_set())

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            self.figures = {key: float(value) for key, value in zip(words[::2], words[1::2])}
            self.reported.set()
        self.ended.set()

    def __getattr__(self, name):
        """samples, non_finite, beyond_one, peak, live_blocks, xruns and stalls, as
        last reported (ten times a second, and on quitting)."""
        figures = self.__dict__.get("figures", {})
        if name not in figures:
            raise AttributeError(name)
        return figures[name] if name == "peak" else int(figures[name])

    def port_names(self):
        return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout.split()

    def connect(self, client_name, inputs="in_%d", outputs="out_%d"):
        self.wire([pair for i in (1, 2) for pair in (("%s:play_%d" % (self.ports, i), ("%s:" + inputs) % (client_name, i)),
                                                     (("%s:" + outputs) % (client_name, i), "%s:rec_%d" % (self.ports, i)))])

    def wire(self, pairs):
        """Connects each (output, input) pair once all their ports exist."""
        def wired():
            names = self.port_names()
            if not all(port in names for pair in pairs for port in pair):
                return False
            for pair in pairs:
                subprocess.run(["jack_connect", *pair], env=self.env, capture_output=True, check=True)
            return True
        wait_for("the JACK ports " + ", ".join(port for pair in pairs for port in pair), wired)

    def alive(self, seconds=0.5):
        """Whether sound arrives at all: a client thrown out of the graph, or
        hung, leaves its outputs silent, which the other checks would pass."""
        before = self.live_blocks
        time.sleep(seconds)
        return self.live_blocks > before

    def close(self, keep_logs=False):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self.reader.join(5)


class Pointer:
    """The mouse, through the XTEST extension as xdotool drives it, over one
    open connection: a new xdotool process per event cannot keep up with an
    event every few milliseconds."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, "no connection to the X server " + display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, int(down), 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def drag_sliders(pointer, origin, seconds, interval, rng):
    """Drags the sliders in turn, each to and fro along its track, one step
    every `interval` seconds. Returns the number of different slider
    positions dragged to, each a parameter change."""
    left, right = TRACK
    changes = 0
    row = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        y = origin[1] + ROW_Y[row]
        x = rng.randint(left, right)
        pointer.move(origin[0] + x, y)
        pointer.button(True)  # a press on the track jumps the value there
        changes += 1
        for _ in range(rng.randint(20, 80)):
            time.sleep(interval)
            step = rng.choice((-1, 1)) * rng.randint(1, 8)
            x = x + step if left <= x + step <= right else x - step
            pointer.move(origin[0] + x, y)
            changes += 1
        pointer.button(False)
        row = (row + 1) % len(ROW_Y)
    return changes


def drag_all_to_minimum(pointer, origin):
    """A known end state for the check that the drags reach the parameters."""
    for y in ROW_Y:
        pointer.move(origin[0] + TRACK[0] + 10, origin[1] + y)
        pointer.button(True)
        time.sleep(0.05)
        pointer.move(origin[0] + TRACK[0] - 60, origin[1] + y)  # past the end: the minimum
        time.sleep(0.05)
        pointer.button(False)
        time.sleep(0.05)


def busy_loops(count):
    """Other work at normal priority, one loop a core."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


def stop(processes):
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()


def late_callbacks(log, client_name):
    """The xruns in which the server found the client itself mid-cycle: its
    process callback still running at the cycle's end, or finished after it
    (rather than still "Triggered", not yet started). Reported, not judged:
    on a virtual machine the whole machine stalls now and then, every thread
    at once, and the server names whichever client the stall caught."""
    late = 0
    for line in log.splitlines():
        if "client = %s was not finished" % client_name in line and not line.endswith("state = Triggered"):
            late += 1
        elif "client %s finished after current callback" % client_name in line:
            late += 1
    return late


class Side:
    """One side of a round: its own X server, real-time JACK server,
    measuring client and program window. On the pass-through side the
    program has no audio device and the pass-through client stands in its
    place in the graph."""

    def __init__(self, name, program, passthrough):
        self.name = name
        self.passed = False
        self.pointer = None
        is_orvantel = name == "Orvantel"
        self.session = Session(program, period=PERIOD, realtime=True, probe=Recorder, settings=SETTINGS)
        try:
            self.recorder = self.session.client
            self.app = self.session.start_app(env=None if is_orvantel else WITHOUT_AUDIO)
            self.origin = self.session.geometry(self.session.find_window("Orvantel"))[:2]
            if not is_orvantel:
                self.session.start_app(program=passthrough)
            self.recorder.connect(name)
            if not is_orvantel:
                check(not any(port.startswith("Orvantel:") for port in self.recorder.port_names()),
                      "the program opened JACK on the pass-through side")
                # The same graph as the program's side: its JACK device also
                # connects it to the server's own ports.
                self.recorder.wire([pair for i in (1, 2) for pair in (("system:capture_%d" % i, "PassThrough:in_%d" % i),
                                                                      ("PassThrough:out_%d" % i, "system:playback_%d" % i))])
            self.pointer = Pointer(self.session.env["DISPLAY"])
        except Exception:
            self.print_logs()
            self.close()
            raise

    def soak(self, seconds, seed):
        jackd_log = os.path.join(self.session.work, "jackd.log")
        xruns_before, stalls_before, log_before = self.recorder.xruns, self.recorder.stalls, os.path.getsize(jackd_log)
        changes = drag_sliders(self.pointer, self.origin, seconds, 0.003, random.Random(seed))
        xruns, stalls = self.recorder.xruns - xruns_before, self.recorder.stalls - stalls_before
        with open(jackd_log, errors="replace") as f:
            f.seek(log_before)
            late = late_callbacks(f.read(), self.name)
        return {"xruns": xruns, "stalls": stalls, "late": late, "changes": changes}

    def finish(self, seconds):
        """The checks after the soak; returns the output's figures."""
        recorder = self.recorder
        check(self.app.poll() is None, "%s: the program stopped during the soak" % self.name)
        check(recorder.alive(), "%s: the output went silent" % self.name)
        drag_all_to_minimum(self.pointer, self.origin)
        check(self.session.quit_app(self.app) == 0, "%s: the program's exit code" % self.name)
        saved = blob_values(from_base64(read_settings(self.session.home)["filterState"]))
        reached = {key: float(saved[key]) for key in MINIMUMS}
        check(reached == MINIMUMS, "%s: the sliders did not reach the parameters: saved %s" % (self.name, saved))

        self.session.client = None
        recorder.close()
        check(recorder.samples >= seconds * RATE * 2, "%s: only %d samples recorded" % (self.name, recorder.samples))
        check(recorder.non_finite == 0, "%s: %d output samples not finite" % (self.name, recorder.non_finite))
        check(recorder.beyond_one == 0, "%s: %d output samples beyond ±1 (peak %g)"
              % (self.name, recorder.beyond_one, recorder.peak))
        self.passed = True
        return {"peak": recorder.peak, "samples": recorder.samples}

    def print_logs(self):
        print("%s: logs in %s" % (self.name, self.session.work))
        for log in sorted(os.listdir(self.session.work)):
            if log.endswith(".log"):
                with open(os.path.join(self.session.work, log), errors="replace") as f:
                    print("--- %s\n%s" % (log, f.read()[-2000:]))

    def close(self):
        if self.pointer is not None:
            self.pointer.close()
            self.pointer = None
        self.session.close(keep_logs=not self.passed)


def side_cores(round_index):
    """The core each side's processes are held to in a round, swapped from
    round to round. Left to float, the two sides' real-time threads settle on
    cores of their own for a whole round, and one core often takes more of
    the machine's stalls than the other (interrupts, the host): a round then
    counts far more xruns on one side than chance gives, whichever client it
    runs. Swapping the cores between rounds gives each side each core for
    the same time."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        return [None, None]
    pair = [{cores[0]}, {cores[1]}]
    return pair if round_index % 2 == 0 else pair[::-1]


def soak_round(program, passthrough, seconds, seed, round_index):
    """Both sides at once, under the same load, their windows dragged
    through the same moves: whatever else the machine does meanwhile falls
    on both alike. Returns each side's figures."""
    sides = []
    load = []
    everywhere = os.sched_getaffinity(0)
    try:
        for name, core in zip(("Orvantel", "PassThrough"), side_cores(round_index)):
            # What a side starts (its X and JACK servers, the program, the
            # probe) inherits the core from this thread.
            if core is not None:
                os.sched_setaffinity(0, core)
            try:
                sides.append(Side(name, program, passthrough))
            finally:
                os.sched_setaffinity(0, everywhere)
        time.sleep(1.0)  # connecting reorders the graph, which may cost an xrun of its own

        load = busy_loops(len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(len(sides)) as pool:
            soaks = [pool.submit(side.soak, seconds, seed) for side in sides]
            figures = {side.name: soak.result() for side, soak in zip(sides, soaks)}
        stop(load)
        load = []

        for side in sides:
            figures[side.name].update(side.finish(seconds))
        return figures
    except Exception:
        for side in sides:
            side.print_logs()
        raise
    finally:
        stop(load)
        for side in sides:
            side.close()


def allowed_stalls(reference, one_in=1000):
    """The most stalls the program may have when the pass-through had
    `reference` over the same time. Stalls, not xruns, are counted: one
    hold-up of the virtual machine costs several cycles in a row, so xruns
    come in bunches and their counts differ between the sides far more than
    coin tosses would. If the two were equally good, each of the n stalls of
    both would fall on either side as by a coin toss; the program
    fails when its share is one that chance gives less than once in a
    thousand runs. That allows 9 against 0, 30 against 10 and 149 against
    100: a margin that shrinks, relative to the counts, the longer the soak."""
    stalls = reference
    while True:
        # The chance of more than `stalls` of n: at most `reference` left over.
        n = stalls + 1 + reference
        tail, term = 0, 1
        for k in range(reference + 1):
            tail += term
            term = term * (n - k) // (k + 1)
        if tail * one_in < 2 ** n:
            return stalls
        stalls += 1


def realtime_permitted():
    return subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("passthrough")
    parser.add_argument("probe", help="the measuring client, JackSoakProbe")
    parser.add_argument("--seconds", type=float, default=60.0, help="soak time (the two sides run at once)")
    parser.add_argument("--rounds", type=int, default=2, help="rounds the time is split into, each with fresh servers")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()

    # The audio must run above the load, as on a user's machine; at equal
    # priority the count would measure the scheduler, not the program.
    if not realtime_permitted():
        print("soak: skipped: real-time scheduling is not permitted here")
        return 77

    Recorder.program = arguments.probe

    seconds = arguments.seconds / arguments.rounds
    rounds = []
    try:
        for index in range(arguments.rounds):
            rounds.append(soak_round(arguments.program, arguments.passthrough, seconds, arguments.seed + index, index))
    except Exception as failure:  # a failed check or a broken step both fail the soak
        print("soak: FAILED: %s" % failure)
        return 1
    results = {name: [figures[name] for figures in rounds] for name in ("Orvantel", "PassThrough")}

    total = {name: {key: sum(r[key] for r in side) for key in ("xruns", "stalls", "late", "changes", "samples")}
             for name, side in results.items()}
    peak = {name: max(r["peak"] for r in side) for name, side in results.items()}
    orvantel, reference = total["Orvantel"]["stalls"], total["PassThrough"]["stalls"]
    limit = allowed_stalls(reference)
    print("soak: %g s, both sides at once, each on a core of its own (swapped by round), in %d rounds, %d frames at %d Hz, %d busy loops"
          % (arguments.seconds, arguments.rounds, PERIOD, RATE, len(os.sched_getaffinity(0))))
    print("  stalls (runs of xruns): Orvantel %d, pass-through %d (Orvantel may have %d); by round: %s"
          % (orvantel, reference, limit, ", ".join("%d/%d" % (r["Orvantel"]["stalls"], r["PassThrough"]["stalls"])
                                                   for r in rounds)))
    print("  xruns: Orvantel %d, pass-through %d; by round: %s"
          % (total["Orvantel"]["xruns"], total["PassThrough"]["xruns"],
             ", ".join("%d/%d" % (r["Orvantel"]["xruns"], r["PassThrough"]["xruns"]) for r in rounds)))
    print("  of those, the server found the client itself mid-cycle: Orvantel %d, pass-through %d"
          % (total["Orvantel"]["late"], total["PassThrough"]["late"]))
    print("  parameter changes made: Orvantel %d, pass-through side %d"
          % (total["Orvantel"]["changes"], total["PassThrough"]["changes"]))
    print("  peak |output|: Orvantel %.4f, pass-through %.4f (%d and %d samples, all finite)"
          % (peak["Orvantel"], peak["PassThrough"], total["Orvantel"]["samples"], total["PassThrough"]["samples"]))
    if orvantel > limit:
        print("soak: FAILED: Orvantel had %d stalls, the pass-through %d" % (orvantel, reference))
        return 1
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
