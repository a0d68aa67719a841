"""orvantel-sequences as its users run it: under Xvfb, with a JACK server
(dummy back-end, 48 kHz, synchronous so the recorder misses no cycle),
driven with xdotool as a person would, with its own HOME. One scenario per
run:

    sequences_e2e.py <orvantel-sequences> <orvantel-render> window
    sequences_e2e.py <orvantel-sequences> <orvantel-render> playing
    sequences_e2e.py <orvantel-sequences> <orvantel-render> export
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "play"))
sys.path.insert(0, os.path.join(HERE, "..", "render"))
from harness import RATE, Failure, Session, check, wait_for  # noqa: E402
from play_e2e import Recorder, compare, render, write_fixtures  # noqa: E402
from render_e2e import read_wav  # noqa: E402

SHIPPED = os.path.join(HERE, "..", "..", "packaging", "sequences")
TITLE = " - Orvantel Sequences"

# Where the window puts things, at its default size (1100 x 720): the list
# of sequences on the left (rows of 36 px under a 24 px menu bar and a 24 px
# heading; LIST_ROW_Y is the user's first), the plot's time axis from x = 286 to 1078, the editor above the
# 26 px message line at the bottom.
# Run from the build, the shipped sequences come first in the list.
SHIPPED_ROWS = len([f for f in os.listdir(SHIPPED) if f.endswith((".toml", ".sbg"))])
LIST_ROW_Y = 24 + 24 + 18 + SHIPPED_ROWS * 36
ROW_HEIGHT = 36
AXIS_LEFT, AXIS_RIGHT = 286, 1078
STATUS_CROP = "860x26+230+688"
STOP_BUTTON = (346, 75)  # beside Play, under a title with no description
STATUS_BESIDE_PROGRESS = "500x26+230+688"  # while an export's progress bar is at its right
MISTAKES_CROP = "860x64+230+624"  # three mistakes listed, above the message line
MISTAKE_ROW_Y = (636, 656, 676)


def user_sequences(session):
    folder = os.path.join(session.home, ".local", "share", "orvantel", "sequences")
    os.makedirs(folder, exist_ok=True)
    return folder


def shows(session, title):
    """Whether a window has this title, exactly."""
    return bool(session.xdotool("search", "--name", "^%s$" % re.sub(r"([().*+?\[\]^$|\\])", r"\\\1", title)))


def start(session, *args, title):
    app = session.start_app(*args)
    window = session.find_window(title)
    return app, window


def status_text(session, window, crop=STATUS_CROP):
    return " ".join(session.read_text(window, crop).split())


def wait_for_status(session, window, words, timeout=15, crop=STATUS_CROP):
    """Until the message line reads with all of `words` (OCR), and that text."""
    seen = []

    def shows():
        text = status_text(session, window, crop)
        seen.append(text)
        return text if all(w in text for w in words) else None
    try:
        return wait_for("the message " + repr(words), shows, timeout, 0.5)
    except Failure:
        raise Failure("the message line never read %r; it read %r" % (words, seen[-3:]))


def pixels(path):
    """The screenshot as an array of RGB rows."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    return np.frombuffer(ppm, dtype=np.uint8).reshape(height, width, 3)


def count_colour(image, rgb, tolerance=40):
    return int(np.count_nonzero(np.all(np.abs(image.astype(int) - np.array(rgb)) <= tolerance, axis=2)))


def type_lines(session, *lines):
    """Each line typed, then Enter, as a person types them."""
    for line in lines:
        if line:
            session.type_text(line)
        session.keys("Return")


def focus(session, window):
    """Gives the window the focus and clicks its title line: no window
    manager gives it the focus back after a dialog."""
    session.xdotool("windowfocus", "--sync", window)
    session.click(window, 700, 40)


def away(session):
    """Gives the focus to another program's window (an xmessage), as a
    person does when they go to edit the file elsewhere."""
    if not hasattr(session, "other_window"):
        session.start_app("-name", "other", "-title", "other", "another program", program="xmessage")
        session.other_window = session.find_window("other")
    session.xdotool("windowfocus", "--sync", session.other_window)
    time.sleep(0.3)


def click_editor_end(session, window):
    """Puts the caret at the end of the text."""
    session.xdotool("windowfocus", "--sync", window)
    _, _, _, height = session.geometry(window)
    session.click(window, 600, height - 60)
    session.keys("ctrl+End")


def window(session, program, renderer):
    """Open by argument and from the panel; the plot drawn; an error typed
    into the text found in the window with its line marked, and the plot
    kept; a bad file refused with the last good sequence still open; saving
    through a rename; a failed save keeps the edits; quitting with unsaved
    edits asks."""
    mine = user_sequences(session)
    folder = os.path.join(session.work, "files")
    os.makedirs(folder)
    # focus.toml is a link to a file of the user's with its own permissions:
    # saving keeps both. A pipe among the sequences is listed, never read.
    shutil.copy(os.path.join(SHIPPED, "sleep.toml"), mine)
    real = os.path.join(folder, "focus-real.toml")
    shutil.copy(os.path.join(SHIPPED, "focus.toml"), real)
    os.chmod(real, 0o640)
    # A chain of two links, the second relative: the file at its end is saved.
    os.symlink("focus-real.toml", os.path.join(folder, "focus-link.toml"))
    os.symlink(os.path.join(folder, "focus-link.toml"), os.path.join(mine, "focus.toml"))
    os.mkfifo(os.path.join(mine, "pipe.toml"))
    own = os.path.join(folder, "mine.toml")
    shutil.copy(os.path.join(SHIPPED, "relaxation.toml"), own)

    app, win = start(session, own, title="mine.toml" + TITLE)
    shot = pixels(session.screenshot(win, "opened.png"))
    carrier, beat = count_colour(shot, (0xff, 0xb3, 0x47)), count_colour(shot, (0x4f, 0xd1, 0xe0))
    print("plot: %d carrier pixels, %d beat pixels" % (carrier, beat))
    check(carrier > 500 and beat > 500, "the plot is not drawn (%d, %d curve pixels)" % (carrier, beat))

    # The panel lists focus, the pipe and sleep (by file name): a click
    # opens sleep; the pipe is refused.
    session.click(win, 100, LIST_ROW_Y + ROW_HEIGHT)
    wait_for_status(session, win, ["not", "regular"])
    session.click(win, 100, LIST_ROW_Y + 2 * ROW_HEIGHT)
    wait_for("sleep opened from the panel", lambda: not session.window_gone("sleep.toml" + TITLE), 10)
    session.click(win, 100, LIST_ROW_Y)
    session.find_window("focus.toml" + TITLE)

    # An error as you type: its line and message; the line marked in red.
    click_editor_end(session, win)
    type_lines(session, "", "beat 4")
    text = wait_for_status(session, win, ["line", "expected"])
    print("typed error: " + text)
    # The text as typed, saved as it is: the message names the line "beat 4" is on.
    session.keys("ctrl+s")
    wait_for("the save", lambda: "beat 4" in open(os.path.join(mine, "focus.toml")).read(), 10)
    line = open(os.path.join(mine, "focus.toml")).read().split("\n").index("beat 4") + 1
    check("line %d, column 6" % line in text, "the error is not placed at line %d, column 6: %r" % (line, text))
    marked = count_colour(pixels(session.screenshot(win, "error.png")), (0xff, 0x50, 0x50), 20)
    check(marked > 20, "the error's line is not marked (%d red pixels)" % marked)
    # Mended: the plot follows a valid edit at once (the carrier goes up
    # to 900 Hz at the end, so the curve's right end rises).
    def carrier_height():
        middle = pixels(session.screenshot(win, "plot.png"))[:, AXIS_RIGHT - 20:AXIS_RIGHT - 10]
        rows = np.nonzero(np.all(np.abs(middle.astype(int) - (0xff, 0xb3, 0x47)) <= 70, axis=2))[0]
        return rows.mean() if len(rows) else -1
    before = carrier_height()
    click_editor_end(session, win)
    session.keys(*["BackSpace"] * 8)
    type_lines(session, "", "[[point]]", 'at = "30:00"', "carrier = 900")
    wait_for("the error to clear", lambda: "line" not in status_text(session, win), 10, 0.5)
    check(shows(session, "focus.toml (edited)" + TITLE), "the title does not say the text is edited")
    after = carrier_height()
    check(before > 0 and 0 < after < before - 20, "the plot did not follow the edit (the carrier at y %.0f, then %.0f)" % (before, after))

    # Saved under its name through a rename; the folder holds nothing else.
    session.keys("ctrl+s")
    wait_for("the save", lambda: "carrier = 900" in open(os.path.join(mine, "focus.toml")).read(), 10)
    check(sorted(os.listdir(mine)) == ["focus.toml", "pipe.toml", "sleep.toml"], "left in the folder: %s" % os.listdir(mine))
    check(os.path.islink(os.path.join(mine, "focus.toml")) and "carrier = 900" in open(real).read(), "the save replaced the link")
    check(os.stat(real).st_mode & 0o777 == 0o640, "the save changed the permissions to %o" % (os.stat(real).st_mode & 0o777))
    check(os.path.islink(os.path.join(folder, "focus-link.toml")), "the save replaced the middle link")
    check(sorted(os.listdir(folder)) == ["focus-link.toml", "focus-real.toml", "mine.toml"], "left beside the file: %s" % os.listdir(folder))

    # A bad file is refused with its message; focus stays open.
    bad = os.path.join(folder, "bad.toml")
    with open(bad, "wb") as f:
        f.write(b"title = \"x\"\n\x00\xff\xfe junk\n")
    overlong = os.path.join(folder, "overlong.toml")  # C0 80 would read as a zero that ends the text
    with open(overlong, "wb") as f:
        f.write(b'duration = "1:00"\n# \xc0\x80\n[start]\nbeat = 4\n')
    latin = os.path.join(folder, "latin.toml")
    with open(latin, "wb") as f:
        f.write(b"title = \"caf\xe9\"\n")
    big = os.path.join(folder, "big.toml")
    with open(big, "w") as f:
        f.write("# " + "x" * (2 << 20) + "\n")
    long_line = os.path.join(folder, "long.toml")
    with open(long_line, "w") as f:
        f.write('duration = "1:00"\n# ' + "x" * 5000 + "\n")
    pipe = os.path.join(folder, "pipe.toml")
    os.mkfifo(pipe)
    for path, words in ((bad, ["line 2", "zero", "byte"]), (latin, ["invalid", "UTF-8"]), (overlong, ["invalid", "UTF-8"]), (big, ["larger", "MiB"]), (long_line, ["line", "longer"]),
                        (pipe, ["not", "regular"])):
        focus(session, win)
        session.keys("ctrl+o")
        session.enter_file_name("Open", path)
        wait_for_status(session, win, words)
        check(shows(session, "focus.toml" + TITLE), "the last good sequence is no longer open")

    # A failed save: the folder gone, the edits stay, the message says so.
    click_editor_end(session, win)
    type_lines(session, "# more")
    moved = mine + ".moved"
    os.rename(mine, moved)
    session.keys("ctrl+s")
    wait_for_status(session, win, ["Not", "saved"])
    check(shows(session, "focus.toml (edited)" + TITLE), "the edits were lost")
    os.rename(moved, mine)
    check("# more" not in open(os.path.join(mine, "focus.toml")).read(), "the failed save wrote the file")

    # The device is chosen in Options, Audio Settings.
    focus(session, win)
    session.click(win, 143, 12)
    session.wait_for_menu()
    session.keys("Down", "Return")
    session.find_window("Audio Settings")
    session.keys("Escape")
    wait_for("the settings dialog to close", lambda: session.window_gone("Audio Settings"), 10)

    # A size of the user's own, remembered.
    session.xdotool("windowsize", "--sync", win, 1000, 660)

    # Quitting with unsaved edits asks; Cancel keeps the program, Don't Save quits.
    focus(session, win)
    session.keys("ctrl+q")
    question = session.find_window("Unsaved changes")
    session.keys("Escape")
    wait_for("the question to close", lambda: session.window_gone("Unsaved changes"), 5)
    check(app.poll() is None, "Cancel quit the program")
    focus(session, win)
    session.keys("ctrl+q")
    question = session.find_window("Unsaved changes")
    x = session.find_text(question, "Don't")
    session.click(question, *x)
    code = app.wait(10)
    check(code == 0, "exit code %s after Don't Save" % code)
    check("# more" not in open(os.path.join(mine, "focus.toml")).read(), "Don't Save saved")

    settings = open(os.path.join(session.home, ".config", "orvantel", "sequences.settings")).read()
    for wanted in ("mine.toml", 'name="lastFolder"', 'deviceType="JACK"', 'name="windowWidth" val="1000"'):
        check(wanted in settings, "%s is not in the settings file:\n%s" % (wanted, settings))
    app, _ = start(session, title="Orvantel Sequences")
    session.settle()
    win = wait_for("its window", lambda: session.xdotool("search", "--onlyvisible", "--pid", app.pid, "--name", "^Orvantel Sequences$"), 10)
    size = session.geometry(win)[2:]
    check(size == (1000, 660), "the size is not remembered: %s" % (size,))

    # A quit asked for with the export dialog open over a new text: the
    # dialog goes, the question comes, Save opens Save As; Escape there
    # leaves the program running with the text.
    click_editor_end(session, win)
    type_lines(session, 'duration = "1:00"')
    wait_for("the new text checked", lambda: shows(session, "untitled (edited)" + TITLE), 10)
    focus(session, win)
    session.keys("ctrl+e")
    session.find_window("Export Options")
    app.send_signal(signal.SIGTERM)
    session.find_window("Unsaved changes")
    check(session.window_gone("Export Options"), "the export dialog stayed open under the question")
    session.keys("Return")
    session.find_window("Save As")
    session.keys("Escape")
    wait_for("Save As to close", lambda: session.window_gone("Save As"), 10)
    check(app.poll() is None and shows(session, "untitled (edited)" + TITLE), "the program or the text did not survive")

    focus(session, win)
    session.click(win, 24, 12)
    session.wait_for_menu()
    session.keys("Down", "Down", "Down", "Right")  # File, Open Recent (after New and Open): its first entry is the last file opened
    time.sleep(0.5)
    submenu = session.xdotool("search", "--onlyvisible", "--name", "^menu$").split()[-1]
    session.click(submenu, 40, 12)
    question = session.find_window("Unsaved changes")
    session.click(question, *session.find_text(question, "Don't"))
    session.find_window("focus.toml" + TITLE)


def axis_x(seconds, length):
    """The x in the window of a time on the plot's axis."""
    return AXIS_LEFT + round(seconds / length * (AXIS_RIGHT - AXIS_LEFT))


def frame_at(x, length):
    """The frame a click at x starts playing from, as the window reckons it."""
    return round((x - AXIS_LEFT) / (AXIS_RIGHT - AXIS_LEFT) * length * RATE)


def listen_to_the_end(session, window, seconds, *keys, meanwhile=None):
    """Presses `keys` and space and records until `seconds` after, doing
    `meanwhile` a second in."""
    recorder = session.client
    recorder.record()
    focus(session, window)
    session.keys(*keys, "space")
    started = time.monotonic()
    if meanwhile:
        time.sleep(1.0)
        meanwhile()
    time.sleep(max(0.0, seconds - (time.monotonic() - started)))
    recorded = recorder.take()
    for i in (1, 2):
        recorder.client.disconnect("Orvantel:out_%d" % i, "recorder:in_%d" % i)
    return recorded


def playing(session, program, renderer):
    """Space plays what orvantel-render --bits 32 writes, sample for sample,
    to the end, from the start after Home and from a point dragged to on the
    plot, with layers and cues too; the end stops it."""
    folder = session.work
    sequence = write_fixtures(folder)  # 10 s: glides, a jump, a looped input, pink noise
    length = 10.0
    renders = os.path.join(folder, "renders")
    os.makedirs(renders)
    app, win = start(session, sequence, title="session.toml" + TITLE)

    # A click somewhere, then Home: the start. A comment typed meanwhile
    # changes nothing that sounds, so the playing goes on untouched.
    def comment():
        click_editor_end(session, win)
        type_lines(session, "# typed while playing")
    session.click(win, axis_x(7.0, length), 300)
    recorded = listen_to_the_end(session, win, length + 2.5, "Home", meanwhile=comment)
    compare(recorded, render(renderer, renders, sequence), "space after Home, a comment typed while playing")

    # A drag from 2 s to about 5 s, then space: the render from that frame.
    session.settle()
    x, y, _, _ = session.geometry(win)
    target = axis_x(5.3, length)
    session.xdotool("mousemove", x + axis_x(2.0, length), y + 300, "mousedown", "1")
    session.xdotool("mousemove", x + target - 30, y + 300)
    session.xdotool("mousemove", x + target, y + 300, "mouseup", "1")
    recorded = listen_to_the_end(session, win, length - 5.0 + 2.5)
    frame = frame_at(target, length)
    compare(recorded, render(renderer, renders, sequence, "--from", "%.9f" % (frame / RATE)), "space after a drag to frame %d" % frame)
    check(app.poll() is None, "the program ended with the sequence")

    # Stop, while playing: silence, and back to the start, so space then
    # plays the whole sequence again.
    focus(session, win)
    session.keys("space")
    time.sleep(1.5)
    session.click(win, *STOP_BUTTON)
    time.sleep(0.3)
    session.client.record()
    time.sleep(0.5)
    check(not session.client.take().any(), "sound after Stop")
    for i in (1, 2):
        session.client.client.disconnect("Orvantel:out_%d" % i, "recorder:in_%d" % i)
    compare(listen_to_the_end(session, win, length + 2.5), render(renderer, renders, sequence), "space after Stop")

    # Layers and cues of every kind: the plot marks each cue, and the window
    # plays the render, from the start and from the middle of a spoken cue.
    focus(session, win)
    session.keys("ctrl+s")  # the comment typed while playing
    time.sleep(0.5)
    check(session.quit_app(app) == 0, "the program did not quit")
    soundtrack = os.path.join(folder, "soundtrack.toml")
    app, win = start(session, soundtrack, title="soundtrack.toml" + TITLE)
    marks = count_colour(pixels(session.screenshot(win, "soundtrack.png")), (0xe8, 0xc5, 0x6a), 12)
    check(marks > 400, "the cues are not marked on the plot (%d pixels of their colour)" % marks)
    short = 7.0
    compare(listen_to_the_end(session, win, short + 2.5, "Home"), render(renderer, renders, soundtrack), "layers and cues, from the start")
    session.settle()
    x, y, _, _ = session.geometry(win)
    target = axis_x(2.6, short)
    session.xdotool("mousemove", x + target, y + 300, "mousedown", "1", "mouseup", "1")
    frame = frame_at(target, short)
    compare(listen_to_the_end(session, win, short - 2.6 + 2.5), render(renderer, renders, soundtrack, "--from", "%.9f" % (frame / RATE)),
            "layers and cues, from frame %d" % frame)
    check(session.quit_app(app) == 0, "the program did not quit")
    app, win = start(session, sequence, title="session.toml" + TITLE)

    # The JACK server quits while playing: the window says the device
    # stopped and stops too, so one press of space, with a server back,
    # opens the device again and plays.
    focus(session, win)
    session.keys("Home", "space")
    time.sleep(1.5)
    session.client.close()
    session.client = None
    session.jackd.terminate()
    session.jackd.wait()
    print("device gone: " + wait_for_status(session, win, ["device", "stopped"]))
    session._start_jack()
    focus(session, win)
    session.keys("space")
    session.client.record()
    time.sleep(2.0)
    again = session.client.take()
    check(again.shape[1] > RATE and np.abs(again).max() > 0.01, "nothing played after the device was opened again (%d frames)" % again.shape[1])

    # The listening level, kept in the settings: -6 dB plays at half the
    # amplitude (an export is never changed by it).
    focus(session, win)
    session.keys("ctrl+s")  # the comment typed while playing
    time.sleep(0.5)
    check(session.quit_app(app) == 0, "the program did not quit")
    path = os.path.join(session.home, ".config", "orvantel", "sequences.settings")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace("<PROPERTIES>", '<PROPERTIES>\n  <VALUE name="listeningLevel" val="-6.0"/>'))
    app, win = start(session, sequence, title="session.toml" + TITLE)
    quiet = listen_to_the_end(session, win, 3.0)
    whole = render(renderer, renders, sequence)
    # Both from the start: their first sounding frames line up.
    f, r = (int(np.nonzero(np.any(x != 0, axis=0))[0][0]) for x in (quiet, whole))
    n = min(quiet.shape[1] - f, whole.shape[1] - r, 2 * RATE)
    a, b = quiet[:, f:f + n].astype(float), whole[:, r:r + n].astype(float)
    gain = float((a * b).sum() / (b * b).sum())
    print("listening at -6 dB: gain %.5f, largest difference from it %.2e" % (gain, np.abs(a - gain * b).max()))
    check(abs(gain - 10 ** (-6 / 20)) < 1e-3 and np.abs(a - gain * b).max() < 1e-5, "the listening level gave a gain of %.5f" % gain)


def into_dialog(session, title, path):
    """The path typed as the dialog opens, with no click first (the name is
    selected, so typing replaces it), and Enter pressed once. With no path,
    Enter takes the name the dialog offers."""
    session.find_window(title)
    session.ready_at += 0.3
    if path is not None:
        session.type_text(path)
    session.keys("Return")
    wait_for("the %s dialog to close on Enter" % title, lambda: session.window_gone(title), 5)


def export_to(session, window, path, options=()):
    """Ctrl+E; in Export Options (the format focused) the keys given, and
    Enter; then the path typed into the file dialog and Enter pressed once."""
    focus(session, window)
    session.keys("ctrl+e")
    session.find_window("Export Options")
    if options:
        session.keys(*options)
    session.keys("Return")
    wait_for("Export Options to close on Enter", lambda: session.window_gone("Export Options"), 5)
    into_dialog(session, "Export", path)


def export(session, program, renderer):
    """Ctrl+E writes the bytes orvantel-render writes; a failed export and a
    cancelled one leave no file and say why."""
    folder = session.work
    sequence = write_fixtures(folder)
    out = os.path.join(folder, "out")
    os.makedirs(out)
    app, win = start(session, sequence, title="session.toml" + TITLE)

    # Options chosen with the keys (FLAC, 44100 Hz, 16-bit) are remembered:
    # the next export offers them, and a name for the sequence. A typed
    # name's extension picks its format, keeping what applies to it.
    flac_44k_16 = ("Down", "Tab", "Down", "Down", "Down", "Tab", "Up")
    cases = (("chosen.flac", flac_44k_16, True, ["--rate", "44100", "--bits", "16"]),
             ("session.flac", (), False, ["--rate", "44100", "--bits", "16"]),
             ("session.wav", (), True, ["--rate", "44100", "--bits", "16"]),
             ("session.mp3", (), True, ["--rate", "44100"]))
    for name, options, typed, render_options in cases:
        exported = os.path.join(out, name)
        export_to(session, win, exported if typed else None, options)
        text = wait_for_status(session, win, ["Exported", name.split(".")[1].upper()], timeout=60)
        print("export %s: %s" % (name, text))
        reference = os.path.join(folder, "reference-" + name)
        result = subprocess.run([renderer, sequence, "-o", reference, "--quiet", *render_options], capture_output=True, text=True)
        check(result.returncode == 0, "render: " + result.stderr)
        with open(exported, "rb") as a, open(reference, "rb") as b:
            check(a.read() == b.read(), "%s: the export differs from orvantel-render's file with %s" % (name, " ".join(render_options)))
    written = ["chosen.flac", "session.flac", "session.mp3", "session.wav"]
    check(sorted(os.listdir(out)) == written, "left in the folder: %s" % os.listdir(out))

    # A name typed without an extension, which the format's makes the name
    # of a file that is there: asked about, and Cancel leaves it as it was.
    with open(os.path.join(out, "session.mp3"), "rb") as f:
        before = f.read()
    export_to(session, win, os.path.join(out, "session"))
    session.find_window("Replace file")
    session.keys("Escape")
    wait_for("the question to close", lambda: session.window_gone("Replace file"), 10)
    with open(os.path.join(out, "session.mp3"), "rb") as f:
        check(f.read() == before and sorted(os.listdir(out)) == written, "a file was replaced unasked: %s" % os.listdir(out))

    # A format there is none of: refused, nothing written.
    export_to(session, win, os.path.join(out, "session.xyz"))
    wait_for_status(session, win, ["Export", "failed"])
    check(sorted(os.listdir(out)) == written, "a failed export left %s" % os.listdir(out))

    # Cancelled: a day of noise and voices, stopped on its way.
    day = os.path.join(folder, "day.toml")
    with open(day, "w") as f:
        f.write('duration = "24:00:00"\nnoise = "pink"\n[[voice]]\nkind = "binaural"\n[voice.start]\ncarrier = 200\nbeat = 4\nlevel = -20\n')
    focus(session, win)
    session.keys("ctrl+o")
    session.enter_file_name("Open", day)
    session.find_window("day.toml" + TITLE)
    export_to(session, win, os.path.join(out, "day.flac"))
    # Quitting asks first while an export runs; a second Ctrl+E says one runs.
    focus(session, win)
    session.keys("ctrl+e")
    wait_for_status(session, win, ["export", "running"], crop=STATUS_BESIDE_PROGRESS)
    session.keys("ctrl+q")
    session.find_window("Export running")
    session.keys("Escape")
    wait_for("the question to close", lambda: session.window_gone("Export running"), 10)
    check(app.poll() is None, "the program quit during the export")
    _, _, width, height = session.geometry(win)
    session.click(win, width - 52, height - 19)  # Cancel, at the right of the progress bar
    wait_for_status(session, win, ["cancelled"])
    check(sorted(os.listdir(out)) == written, "a cancelled export left %s" % os.listdir(out))
    check(app.poll() is None, "the program ended")
    # Ctrl+Q quits from Export Options too.
    focus(session, win)
    session.keys("ctrl+e")
    session.find_window("Export Options")
    session.keys("ctrl+q")
    check(app.wait(20) == 0, "Ctrl+Q in Export Options: exit code %s" % app.returncode)


def editing(session, program, renderer):
    """Any text file opens, its mistake marked, with Play and Export off;
    export, play and save check the text at once; typing goes straight into
    the file dialogs; another program's change to the file is noticed;
    Save As of a shipped sequence starts in the user's folder; Ctrl+N."""
    mine = user_sequences(session)
    folder = os.path.join(session.work, "files")
    os.makedirs(folder)
    first = os.path.join(folder, "first.toml")
    with open(first, "w") as f:
        f.write('duration = "1:00"\n[start]\nbeat = 4\n')
    app, win = start(session, first, title="first.toml" + TITLE)

    # Files with a mistake open, the message placed; Export says where the
    # mistake is; saving says it is still there.
    cases = (("mistake.toml", 'duration = "1:00"\n[start]\nbeat = 4x\n', ["line 3, column 9", "digit"]),
             ("empty.toml", "", ["how", "long"]),
             ("toml.sbg", 'duration = "1:00"\n', ["line 1", "not a time"]))
    for name, text, words in cases:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        focus(session, win)
        session.keys("ctrl+o")
        into_dialog(session, "Open", path)
        session.find_window(name + TITLE)
        print("opened %s: %s" % (name, wait_for_status(session, win, ["Opened"] + words)))
        focus(session, win)
        session.keys("ctrl+e")
        wait_for_status(session, win, ["Nothing to export", "mistake"] + words[:1])
        check(session.window_gone("Export Options"), "%s: Export opened for a text with a mistake" % name)
    focus(session, win)
    session.keys("ctrl+s")
    wait_for_status(session, win, ["Saved", "still has a mistake"])

    # Every mistake is listed under the text, a row each above the message
    # line; a click on the third takes the caret to its line.
    several = os.path.join(folder, "several.toml")
    with open(several, "w") as f:
        f.write('duration = "1:00"\n[start]\nbeat = 4x\ncarrier = 99999\n[[point]]\nat = "0:30"\ntone = "loud"\n')
    focus(session, win)
    session.keys("ctrl+o")
    into_dialog(session, "Open", several)
    session.find_window("several.toml" + TITLE)
    listed = session.read_text(win, MISTAKES_CROP)
    print("listed mistakes: " + " | ".join(line for line in listed.splitlines() if line.strip()))
    check(all(word in listed for word in ("of 3", "line 3", "line 4", "line 7")), "the three mistakes are not listed: %r" % listed)
    session.click(win, 400, MISTAKE_ROW_Y[2])
    wait_for_status(session, win, ["Ln 7,"])

    # Ctrl+E the moment a key is typed into a good text: the export dialog,
    # the path typed into it, the file written.
    focus(session, win)
    session.keys("ctrl+o")
    into_dialog(session, "Open", first)
    session.find_window("first.toml" + TITLE)
    click_editor_end(session, win)
    session.xdotool("type", "# x")
    session.xdotool("key", "ctrl+e")
    session.find_window("Export Options")
    session.keys("Return")
    exported = os.path.join(folder, "typed.wav")
    into_dialog(session, "Export", exported)
    wait_for_status(session, win, ["Exported"], timeout=60)
    check(os.path.getsize(exported) > 48000 * 60 * 2, "the export is too short")

    # Another program's change: noticed when the window comes back, and
    # before a save. Reload takes the disk's text; keeping the window's
    # text lets the save write it. A touch that changes no byte is no change.
    away(session)
    os.utime(first)
    focus(session, win)
    time.sleep(1.0)
    check(session.window_gone("Changed on disk"), "a touch of the file was taken for a change")
    away(session)
    with open(first, "w") as f:
        f.write('duration = "2:00"\n[start]\nbeat = 6\n')
    focus(session, win)
    question = session.find_window("Changed on disk")
    session.click(question, *session.find_text(question, "Reload"))
    wait_for("the reload", lambda: shows(session, "first.toml" + TITLE), 10)
    click_editor_end(session, win)
    type_lines(session, "", "# mine")
    with open(first, "a") as f:
        f.write("# theirs\n")
    session.xdotool("key", "ctrl+s")
    question = session.find_window("Changed on disk")
    session.click(question, *session.find_text(question, "Keep"))
    wait_for("the save", lambda: "# mine" in open(first).read(), 10)
    saved = open(first).read()
    check("# theirs" not in saved and 'duration = "2:00"' in saved, "kept and saved: %r" % saved)

    # Saving a shipped sequence: Save As, in the user's own folder, which then lists it.
    focus(session, win)
    session.click(win, 100, 24 + 24 + 18)  # the first shipped sequence
    shipped = sorted(f for f in os.listdir(SHIPPED) if f.endswith(".toml"))[0]
    session.find_window(shipped + TITLE)
    focus(session, win)
    session.keys("ctrl+s")  # Save of a shipped sequence is Save As
    session.find_window("Save As")
    session.keys("Return")
    wait_for("the copy", lambda: os.path.exists(os.path.join(mine, shipped)), 10)

    # New: a text that plays, not yet saved anywhere.
    focus(session, win)
    session.keys("ctrl+n")
    session.find_window("untitled" + TITLE)
    wait_for_status(session, win, ["new", "sequence"])
    check(app.poll() is None, "the program ended")

    # A byte-order mark is not shown as a character, and a save keeps it, once.
    marked = os.path.join(folder, "marked.toml")
    with open(marked, "wb") as f:
        f.write(b'\xef\xbb\xbfduration = "1:00"\n')
    focus(session, win)
    session.keys("ctrl+o")
    into_dialog(session, "Open", marked)
    session.find_window("marked.toml" + TITLE)
    session.xdotool("windowfocus", "--sync", win)
    session.click(win, 600, session.geometry(win)[3] - 60)
    session.keys("ctrl+Home", "Delete")  # takes the "d": a mark in the text would be taken instead
    session.keys("ctrl+s")
    wait_for("the save", lambda: open(marked, "rb").read() == b'\xef\xbb\xbfuration = "1:00"\n', 10)

    # A relative link inside a linked folder is followed from where it really
    # is: the file it reaches is saved, not another of the same name.
    tree = os.path.join(folder, "tree")
    for part in ("real/shared", "real/docs", "home/shared"):
        os.makedirs(os.path.join(tree, part))
    real_file, decoy = os.path.join(tree, "real/shared/a.toml"), os.path.join(tree, "home/shared/a.toml")
    with open(real_file, "w") as f:
        f.write('duration = "1:00"\n# real\n')
    with open(decoy, "w") as f:
        f.write("# another file of the user's\n")
    os.symlink("../real/docs", os.path.join(tree, "home/docs"))
    os.symlink("../shared/a.toml", os.path.join(tree, "real/docs/a.toml"))
    focus(session, win)
    session.keys("ctrl+o")
    into_dialog(session, "Open", os.path.join(tree, "home/docs/a.toml"))
    session.find_window("a.toml" + TITLE)
    click_editor_end(session, win)
    type_lines(session, "# edited")
    session.keys("ctrl+s")
    wait_for("the save", lambda: "# edited" in open(real_file).read(), 10)
    check(open(decoy).read() == "# another file of the user's\n", "the save wrote another file: %r" % open(decoy).read())

    # A second copy of the program: its window a step away from the first,
    # and the recent files of both kept, whichever quits first.
    other = os.path.join(folder, "other.toml")
    shutil.copy(first, other)
    second, win2 = start(session, other, title="other.toml" + TITLE)
    places = session.geometry(win)[:2], session.geometry(win2)[:2]
    check(places[0] != places[1], "both windows at %s" % (places[0],))
    check(session.quit_app(second) == 0 and session.quit_app(app) == 0, "a quit failed")
    settings = open(os.path.join(session.home, ".config", "orvantel", "sequences.settings")).read()
    check(first in settings and other in settings, "the recent files of one copy were lost:\n%s" % settings)


def main():
    program, renderer, scenario = sys.argv[1:4]
    scenarios = {"window": window, "playing": playing, "export": export, "editing": editing}
    session = Session(program, probe=Recorder, synchronous=True)
    try:
        scenarios[scenario](session, program, renderer)
    except Failure as failure:
        print("%s: FAILED: %s (logs in %s)" % (scenario, failure, session.work))
        session.close(keep_logs=True)
        sys.exit(1)
    session.close()
    print(scenario + ": passed")


if __name__ == "__main__":
    main()
