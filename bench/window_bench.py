#!/usr/bin/python3
"""How long orvantel-sequences takes to show the plot of a 24-hour sequence,
against how long the Orvantel program takes to show its window painted
(medians of interleaved rounds; both seen the same way, by screenshots), and how much of a core it uses while playing, against a
JACK client that does next to nothing (jack_thru, which copies its inputs to
its outputs) in the same server over the same time. Under Xvfb, with a JACK
server on the dummy back-end (48 kHz, 256-frame periods).
    bench/window_bench.py <orvantel-sequences> <Orvantel> [rounds, default 3] [seconds, default 20]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sequences"))
from harness import Session, wait_for  # noqa: E402
from sequences_e2e import count_colour, pixels  # noqa: E402


def day_sequence(folder):
    """24 hours: a point every minute, pink noise, and four voices with a point every ten minutes."""
    lines = ['title = "A day"', 'duration = "24:00:00"', 'noise = "pink"', "[start]", "tone = -30"]
    for minute in range(1, 24 * 60):
        lines += ["[[point]]", "at = %d" % (minute * 60), "beat = %.1f" % (4 + (minute % 90) / 10), "carrier = %d" % (150 + minute % 100)]
    for v in range(4):
        lines += ["[[voice]]", 'kind = "binaural"', "[voice.start]", "carrier = %d" % (100 + 50 * v), "beat = 5", "level = -30"]
        for step in range(1, 144):
            lines += ["[[voice.point]]", "at = %d" % (step * 600), "beat = %.2f" % (3 + (step + v) % 7)]
    path = os.path.join(folder, "day.toml")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def painted(path):
    """A window drawn: its knobs and labels make many colours."""
    image = pixels(path).reshape(-1, 3)
    return len(set(map(tuple, image[::7]))) > 200


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    sequences, standalone = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    session = Session(sequences)
    try:
        day = day_sequence(session.work)
        plot_times, window_times = [], []
        for _ in range(rounds):
            started = time.monotonic()
            app = session.start_app(day)
            window = wait_for("the window", lambda: session.xdotool("search", "--onlyvisible", "--name", "^day.toml - Orvantel Sequences$"), 60, 0.02)
            wait_for("the plot", lambda: count_colour(pixels(session.screenshot(window, "day.png")), (0xff, 0xb3, 0x47)) > 300, 60, 0.02)
            plot_times.append(time.monotonic() - started)
            app.kill()
            app.wait()

            started = time.monotonic()
            program = session.start_app(program=standalone)
            window = wait_for("the program's window", lambda: session.xdotool("search", "--onlyvisible", "--name", "^Orvantel$"), 60, 0.02)
            wait_for("its paint", lambda: painted(session.screenshot(window, "program.png")), 60, 0.02)
            window_times.append(time.monotonic() - started)
            program.kill()
            program.wait()
        print("24-hour sequence (%d points, 4 voices) plotted in %.2f s (median of %d); the Orvantel program's window in %.2f s"
              % (24 * 60 - 1 + 4 * 143, median(plot_times), rounds, median(window_times)))

        # Playing: the whole program's CPU time over `seconds`, beside jack_thru's.
        app = session.start_app(day)
        window = session.find_window("day.toml - Orvantel Sequences")
        session.xdotool("windowfocus", "--sync", window)
        session.click(window, 700, 40)
        session.keys("space")
        thru = session._spawn(["jack_thru"], "thru.log")
        time.sleep(3.0)
        before = (cpu_seconds(app.pid), cpu_seconds(thru.pid), time.monotonic())
        time.sleep(seconds)
        after = (cpu_seconds(app.pid), cpu_seconds(thru.pid), time.monotonic())
        wall = after[2] - before[2]
        ours, theirs = (after[0] - before[0]) / wall, (after[1] - before[1]) / wall
        print("playing: orvantel-sequences %.1f %% of a core, jack_thru %.1f %% (ratio %.1f), over %.0f s"
              % (100 * ours, 100 * theirs, ours / max(theirs, 1e-9), wall))
    finally:
        session.close()


if __name__ == "__main__":
    main()
