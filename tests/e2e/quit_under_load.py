"""Quitting with Alt+F4 right after a state was loaded through the menu, with
both cores kept busy: the program must be gone within the deadline, every
time, and must have saved the state it was showing.

    quit_under_load.py <program> [iterations] [--minutes M] [--deadline S] [--pause S] [--realtime] [--out DIR]

One Xvfb and JACK server serve every round. A program still running at the
deadline has every thread's stack written to DIR/hang-<round>.txt and is
killed. Between the load and the key each round waits a random time up to
--pause seconds, so Alt+F4 lands at every moment of what the load leaves
running (the file browser closing, the settings written 3 s later). Exits 1
if any round hung or failed."""

import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import time

from harness import Failure, Session, blob_values, check, from_base64, parameters_xml, read_settings, state_blob

BUSY_LOOP = ["nice", "-n", "19", "sh", "-c", "while :; do :; done"]


def stacks(pid):
    result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "info threads", "-ex", "thread apply all bt"],
                            capture_output=True, text=True, timeout=120)
    return result.stdout + result.stderr


def one_round(session, number, deadline, pause, out):
    """Start, load a state, Alt+F4. Returns the seconds the program took to
    exit, or None when it hung (its stacks written, then killed)."""
    carrier = 300 + number % 600
    state_file = os.path.join(session.home, "round.state")
    with open(state_file, "wb") as f:
        f.write(state_blob(parameters_xml(carrier=carrier)))

    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    session.choose_from_menu(window, 3, opens="Load a saved state")
    session.enter_file_name("Load a saved state", state_file)
    time.sleep(pause)

    # No window manager routes the key: it goes to the focused window, where
    # the framework's close button takes Alt+F4 as its shortcut.
    session.xdotool("windowfocus", window)
    focus = session.xdotool("getwindowfocus")
    pressed = time.monotonic()
    session.keys("alt+F4")
    try:
        app.wait(deadline)
        elapsed = time.monotonic() - pressed
    except subprocess.TimeoutExpired:
        path = os.path.join(out, "hang-%d.txt" % number)
        with open(path, "w") as f:
            f.write("round %d: still running %.1f s after Alt+F4 (pressed %.1f s after the load); focus then %s, "
                    "window %s; window still shown: %s\n"
                    % (number, time.monotonic() - pressed, pause, focus, window, not session.window_gone("Orvantel")))
            f.write(stacks(app.pid))
            # Stuck, or only slow? A second look a while later tells.
            time.sleep(10)
            if app.poll() is None:
                f.write("\n==== still running %.1f s after Alt+F4\n" % (time.monotonic() - pressed))
                f.write(stacks(app.pid))
            else:
                f.write("\n==== exited by itself %.1f s after Alt+F4\n" % (time.monotonic() - pressed))
        if app.poll() is None:
            app.kill()
        app.wait()
        print("round %d: HUNG, stacks in %s" % (number, path), flush=True)
        return None

    check(app.returncode == 0, "round %d: exit code %s" % (number, app.returncode))
    saved = blob_values(from_base64(read_settings(session.home)["filterState"]))
    check(float(saved["carrier"]) == carrier, "round %d: saved carrier %s, loaded %d" % (number, saved["carrier"], carrier))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("iterations", type=int, nargs="?", default=300)
    parser.add_argument("--minutes", type=float, default=0, help="stop starting rounds after this long (0: no limit)")
    parser.add_argument("--deadline", type=float, default=15.0)
    parser.add_argument("--pause", type=float, default=3.5, help="the longest wait between the load and Alt+F4")
    parser.add_argument("--realtime", action="store_true", help="JACK at real-time priority (needs the permission)")
    parser.add_argument("--out", default=".")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    busy = [subprocess.Popen(BUSY_LOOP, start_new_session=True) for _ in range(2)]
    session = None
    times, hangs, failures = [], [], []
    started = time.monotonic()

    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        session = Session(args.program, realtime=args.realtime)
        for number in range(1, args.iterations + 1):
            if args.minutes and time.monotonic() - started > args.minutes * 60:
                break
            pause = random.Random(number).uniform(0, args.pause)
            try:
                elapsed = one_round(session, number, args.deadline, pause, args.out)
                if elapsed is None:
                    hangs.append(number)
                else:
                    times.append(elapsed)
                    print("round %d: %.2f s (Alt+F4 %.1f s after the load)" % (number, elapsed, pause), flush=True)
            except (Failure, OSError, KeyError, subprocess.SubprocessError) as failure:
                # A round that broke before Alt+F4, or saved the wrong state.
                failures.append(str(failure))
                print("round %d: FAILED: %s" % (number, failure), flush=True)
                elapsed = None
            if elapsed is None:
                # Whatever that round left behind, the next one starts afresh.
                for app in session.apps:
                    if app.poll() is None:
                        app.kill()
                        app.wait()
                session.close(keep_logs=True)
                print("  (session logs kept in %s)" % session.work, flush=True)
                session = Session(args.program, realtime=args.realtime)
            else:
                session.apps.clear()
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    finally:
        if session is not None:
            for app in session.apps:
                if app.poll() is None:
                    app.kill()
                    app.wait()
            session.close()
        for process in busy:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    rounds = len(times) + len(hangs) + len(failures)
    print("rounds: %d, exited: %d, hung: %d %s, failed before quitting: %d" % (rounds, len(times), len(hangs), hangs, len(failures)))
    if times:
        print("quit time: median %.2f s, worst %.2f s, over 5 s: %d"
              % (statistics.median(times), max(times), sum(t > 5 for t in times)))
    return 1 if hangs or failures else 0


if __name__ == "__main__":
    sys.exit(main())
