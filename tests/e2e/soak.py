"""The standalone program under a long soak: a real-time JACK server at
64-frame periods, both cores busy with other work at normal priority, and the
parameters dragged in the window every few milliseconds. Then the same soak
with a bare pass-through client in its place, the pointer dragged the same
way, as the measure of what the machine and the test cost by themselves.

    soak.py <program> <pass-through client> [--seconds N] [--rounds R]

The program must cause no more xruns than the pass-through, within chance
(see allowed_xruns), and every output sample must be finite and within ±1.
Exits 77 (skipped) where real-time scheduling is not permitted.
"""

import argparse
import ctypes
import os
import random
import subprocess
import sys
import threading
import time

import jack
import numpy as np

from harness import RATE, Probe, Session, blob_values, check, from_base64, read_settings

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

# Where the pass-through side drags: the bare root window, where the
# program's window would be centred.
NO_WINDOW_ORIGIN = (422, 253)


class Recorder(Probe):
    """The JACK client the soak needs at 64 frames, kept light: each cycle it
    copies a precomputed table of noise and sine into both inputs and the
    outputs into a ring buffer, nothing more. A thread checks the samples
    outside the audio thread. The server's xruns are counted here too."""

    def __init__(self, client):
        self.client = client
        self.play = [client.outports.register("play_%d" % i) for i in (1, 2)]
        self.rec = [client.inports.register("rec_%d" % i) for i in (1, 2)]

        # One second of a 1 kHz sine plus noise, peaks up to 0.5: with the
        # input gain at +24 dB it drives the output far into its limit.
        rng = np.random.default_rng(1)
        t = np.arange(RATE) / RATE
        table = 0.25 * np.sin(2 * np.pi * 1000 * t) + rng.uniform(-0.25, 0.25, (2, RATE))
        self.tables = [memoryview(channel.astype(np.float32).tobytes()) for channel in table]
        self.position = 0

        self.ring = jack.RingBuffer(1 << 22)  # 10 s of stereo; the checker drains it every 20 ms
        self.xruns = 0
        self.lost_frames = 0

        self.samples = 0
        self.non_finite = 0
        self.beyond_one = 0
        self.peak = 0.0
        self.live_blocks = 0
        self.stopping = threading.Event()
        self.checker = threading.Thread(target=self._check, daemon=True)
        self.checker.start()

        client.set_xrun_callback(self._xrun)
        client.set_process_callback(self._process)
        client.activate()

    def _xrun(self, delay):
        self.xruns += 1

    def _process(self, frames):
        size = frames * 4
        position = self.position if self.position + size <= len(self.tables[0]) else 0
        for port, table in zip(self.play, self.tables):
            port.get_buffer()[:] = table[position:position + size]
        self.position = position + size

        if self.ring.write_space >= 2 * size:
            for port in self.rec:
                self.ring.write(port.get_buffer())
        else:
            self.lost_frames += frames

    def _check(self):
        while True:
            stopping = self.stopping.is_set()
            available = self.ring.read_space // (2 * 4 * PERIOD) * (2 * 4 * PERIOD)
            if available == 0:
                if stopping:
                    return
                time.sleep(0.02)
                continue
            data = np.frombuffer(self.ring.read(available), dtype=np.float32)
            finite = np.isfinite(data)
            magnitude = np.abs(data[finite])
            self.samples += data.size
            self.non_finite += data.size - int(np.count_nonzero(finite))
            self.beyond_one += int(np.count_nonzero(magnitude > 1.0))
            if magnitude.size:
                self.peak = max(self.peak, float(magnitude.max()))
            blocks = np.abs(np.nan_to_num(data)).reshape(-1, 2 * PERIOD).max(axis=1)
            self.live_blocks += int(np.count_nonzero(blocks > 1e-3))

    def alive(self, seconds=0.5):
        """Whether sound arrives at all: a client thrown out of the graph, or
        hung, leaves its outputs silent, which the other checks would pass."""
        before = self.live_blocks
        time.sleep(seconds)
        return self.live_blocks > before

    def close(self, keep_logs=False):
        self.client.deactivate()
        self.stopping.set()
        self.checker.join()
        self.client.close()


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


def soak_round(program, client_name, seconds, seed):
    """One round of one side: a fresh X server, JACK server and client.
    Returns its figures."""
    is_orvantel = client_name == "Orvantel"
    session = Session(program, period=PERIOD, realtime=True, probe=Recorder, settings=SETTINGS)
    recorder = session.client
    passed = False
    load = []
    try:
        app = session.start_app(*([] if is_orvantel else [client_name]))
        origin = NO_WINDOW_ORIGIN
        if is_orvantel:
            origin = session.geometry(session.find_window("Orvantel"))[:2]
        recorder.connect(client_name)
        time.sleep(1.0)  # connecting reorders the graph, which may cost an xrun of its own

        pointer = Pointer(session.env["DISPLAY"])
        load = busy_loops(os.cpu_count() or 2)
        xruns_before = recorder.xruns
        changes = drag_sliders(pointer, origin, seconds, 0.003, random.Random(seed))
        xruns = recorder.xruns - xruns_before
        stop(load)
        load = []

        check(app.poll() is None, "%s stopped during the soak" % client_name)
        check(recorder.alive(), "%s's output went silent" % client_name)
        if is_orvantel:
            drag_all_to_minimum(pointer, origin)
        pointer.close()
        check(session.quit_app(app) == 0, "%s: exit code" % client_name)
        if is_orvantel:
            saved = blob_values(from_base64(read_settings(session.home)["filterState"]))
            reached = {key: float(saved[key]) for key in MINIMUMS}
            check(reached == MINIMUMS, "the sliders did not reach the parameters: saved %s" % saved)

        session.client = None
        recorder.close()
        check(recorder.lost_frames == 0, "%d frames not checked: the checker fell behind" % recorder.lost_frames)
        check(recorder.samples >= seconds * RATE * 2, "only %d samples recorded" % recorder.samples)
        check(recorder.non_finite == 0, "%s: %d output samples not finite" % (client_name, recorder.non_finite))
        check(recorder.beyond_one == 0, "%s: %d output samples beyond ±1 (peak %g)"
              % (client_name, recorder.beyond_one, recorder.peak))
        passed = True
        return {"xruns": xruns, "changes": changes, "peak": recorder.peak, "samples": recorder.samples}
    except Exception:
        print("%s: logs in %s" % (client_name, session.work))
        for log in sorted(os.listdir(session.work)):
            if log.endswith(".log"):
                with open(os.path.join(session.work, log), errors="replace") as f:
                    print("--- %s\n%s" % (log, f.read()[-2000:]))
        raise
    finally:
        stop(load)
        session.close(keep_logs=not passed)


def allowed_xruns(reference, one_in=1000):
    """The most xruns the program may have when the pass-through had
    `reference` over the same time. If the two were equally good, each of the
    n xruns of both would fall on either side as by a coin toss; the program
    fails when its share is one that chance gives less than once in a
    thousand runs. That allows 9 against 0, 30 against 10 and 149 against
    100: a margin that shrinks, relative to the counts, the longer the soak."""
    xruns = reference
    while True:
        # The chance of more than `xruns` of n: at most `reference` left over.
        n = xruns + 1 + reference
        tail, term = 0, 1
        for k in range(reference + 1):
            tail += term
            term = term * (n - k) // (k + 1)
        if tail * one_in < 2 ** n:
            return xruns
        xruns += 1


def realtime_permitted():
    return subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("passthrough")
    parser.add_argument("--seconds", type=float, default=60.0, help="soak time of each side")
    parser.add_argument("--rounds", type=int, default=2, help="rounds each side's time is split into")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()

    # The audio must run above the load, as on a user's machine; at equal
    # priority the count would measure the scheduler, not the program.
    if not realtime_permitted():
        print("soak: skipped: real-time scheduling is not permitted here")
        return 77

    # The JACK callback waits for the interpreter lock; by default another
    # thread may keep it for 5 ms, several periods at 64 frames.
    sys.setswitchinterval(0.0005)

    # Rounds in the order A B B A (and again): whatever else runs on the
    # machine, and however its load drifts, falls on both sides alike.
    programs = {"Orvantel": arguments.program, "PassThrough": arguments.passthrough}
    order = []
    for round_ in range(arguments.rounds):
        order += ["Orvantel", "PassThrough"][::1 if round_ % 2 == 0 else -1]
    seconds = arguments.seconds / arguments.rounds
    results = {name: [] for name in programs}
    try:
        for index, name in enumerate(order):
            results[name].append(soak_round(programs[name], name, seconds, arguments.seed + index))
    except Exception as failure:  # a failed check or a broken step both fail the soak
        print("soak: FAILED: %s" % failure)
        return 1

    total = {name: {key: sum(r[key] for r in rounds) for key in ("xruns", "changes", "samples")}
             for name, rounds in results.items()}
    peak = {name: max(r["peak"] for r in rounds) for name, rounds in results.items()}
    orvantel, reference = total["Orvantel"]["xruns"], total["PassThrough"]["xruns"]
    limit = allowed_xruns(reference)
    print("soak: %g s a side in %d rounds, %d frames at %d Hz, %d busy loops"
          % (arguments.seconds, arguments.rounds, PERIOD, RATE, os.cpu_count() or 2))
    print("  xruns: Orvantel %d, pass-through %d (Orvantel may have %d); by round: %s"
          % (orvantel, reference, limit, ", ".join("%s %d" % (name, results[name][order[:i].count(name)]["xruns"])
                                                   for i, name in enumerate(order))))
    print("  parameter changes made: %d" % total["Orvantel"]["changes"])
    print("  peak |output|: Orvantel %.4f, pass-through %.4f (%d and %d samples, all finite)"
          % (peak["Orvantel"], peak["PassThrough"], total["Orvantel"]["samples"], total["PassThrough"]["samples"]))
    if orvantel > limit:
        print("soak: FAILED: Orvantel had %d xruns, the pass-through %d" % (orvantel, reference))
        return 1
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
