#!/usr/bin/python3
"""The Windows sequences window under Wine, in its own X server and Wine
prefix: it starts on a sequence given by its path, shows the plot, and
exports through Windows' own save dialog (a typed path and Enter) the bytes
orvantel-render.exe writes for the same sequence.
    sequences_under_wine.py <orvantel-sequences.exe> <orvantel-render.exe> <sequence>
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "sequences"))
from harness import Failure, Session, check, wait_for  # noqa: E402
from sequences_e2e import count_colour, pixels  # noqa: E402
from wine_e2e import start_wine  # noqa: E402


def windows_path(path):
    """Wine sees this file system as drive Z:."""
    return "Z:" + path.replace("/", "\\")


def main():
    exe, render_exe, shipped = map(os.path.abspath, sys.argv[1:4])
    session = Session("wine", audio=False)
    ok = False
    try:
        start_wine(session)
        name = os.path.basename(shipped)
        sequence = os.path.join(session.work, name)
        shutil.copy(shipped, sequence)
        app = session.start_app(exe, windows_path(sequence))
        window = session.find_window(name + " - Orvantel Sequences", timeout=120)
        time.sleep(1.0)
        shot = pixels(session.screenshot(window, "opened.png"))
        curves = count_colour(shot, (0xff, 0xb3, 0x47)) + count_colour(shot, (0x4f, 0xd1, 0xe0))
        check(curves > 500, "no plot: %d curve pixels" % curves)

        exported = os.path.join(session.work, "exported.flac")
        session.xdotool("windowfocus", "--sync", window)
        session.click(window, 700, 40)
        session.keys("ctrl+e")
        session.find_window("Export Options", timeout=60)
        time.sleep(0.5)
        session.keys("Return")  # the format, rate and bits as they are: orvantel-render's own
        dialog = session.find_window("Export", timeout=60)
        time.sleep(1.0)
        _, _, width, height = session.geometry(dialog)
        session.click(dialog, int(width * 0.55), height - 43)  # the file name box, above Save
        session.keys("ctrl+a")
        session.type_text(windows_path(exported))
        session.keys("Return")
        try:
            wait_for("the export", lambda: os.path.exists(exported), timeout=120, interval=0.5)
        except Failure:
            session.screenshot("root", "export.png")
            raise

        reference = os.path.join(session.work, "reference.flac")
        result = subprocess.run(["wine", render_exe, "--quiet", windows_path(sequence), "-o", windows_path(reference)],
                                env=session.env, capture_output=True, text=True, timeout=300)
        check(result.returncode == 0, "orvantel-render.exe: " + result.stderr)
        with open(exported, "rb") as a, open(reference, "rb") as b:
            check(a.read() == b.read(), "the export differs from orvantel-render.exe's file")
        print("exported %s under Wine: %d bytes, the same as orvantel-render.exe's" % (name, os.path.getsize(exported)))

        session.xdotool("windowfocus", "--sync", window)
        session.keys("ctrl+q")
        check(app.wait(120) == 0, "exit code %s" % app.returncode)
        ok = True
    except Failure as failure:
        print("FAIL:", failure)
    finally:
        subprocess.run(["wineserver", "--kill"], env=session.env)
        session.close(keep_logs=not ok)
        if not ok:
            print("logs kept in", session.work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
