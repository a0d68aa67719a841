#!/usr/bin/python3
"""The Windows program under Wine, in its own X server and its own Wine
prefix, as a user first meets it: the window, the Options menu, the audio
back-ends in the settings dialog, closing the window, and the settings file it
leaves under the roaming application-data folder.
    wine_e2e.py <Orvantel.exe>
"""
import glob
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import KEY_ORDER, Failure, Session, blob_values, check, from_base64, wait_for  # noqa: E402

MENU_ITEMS = ["Audio/MIDI Settings...", "Save current state...", "Load a saved state...", "Reset to default state"]
BACK_ENDS = ["Windows Audio", "Windows Audio (Exclusive Mode)", "Windows Audio (Low Latency Mode)", "DirectSound"]
PARAMETERS = ["Input", "Carrier", "Binaural Difference", "Tone Level", "Wet Mix", "Output"]


def lines_in_order(text, wanted, what):
    """The wanted lines appear in the OCR text whole and in this order (OCR of
    a screen reads each line as a line)."""
    lines = [line.strip(" \"'|") for line in text.splitlines()]  # a list's border reads as | or "
    found = [line for line in lines if line in wanted]
    # Both polarities are read: keep the first reading of each.
    seen = []
    for line in found:
        if line not in seen:
            seen.append(line)
    check(seen == wanted, "%s: read %s, want %s\n%s" % (what, seen, wanted, text))


def start_wine(session):
    session.env.update(WINEPREFIX=os.path.join(session.home, "wine"), WINEARCH="win64", WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")  # no Mono or Gecko installers
    started = time.monotonic()
    subprocess.run(["wineboot", "--init"], env=session.env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--wait"], env=session.env, timeout=300)
    print("wine prefix ready in %.0f s" % (time.monotonic() - started))


def main():
    exe = os.path.abspath(sys.argv[1])
    session = Session("wine", audio=False)
    ok = False
    try:
        start_wine(session)
        app = session.start_app(exe)
        window = session.find_window("Orvantel", timeout=120)
        text = session.read_text(window)
        for word in ["Options"] + PARAMETERS:
            check(word.lower() in text.lower(), "%r not shown:\n%s" % (word, text))

        # The Options menu: four items, in order.
        session.click(window, 38, 14)
        time.sleep(1.0)
        wx, wy, _, _ = session.geometry(window)
        lines_in_order(session.read_text("root", "200x115+%d+%d" % (wx + 8, wy + 24)), MENU_ITEMS, "Options menu")

        # The settings dialog offers the Windows back-ends, and no ASIO.
        session.keys("Down", "Return")
        dialog = session.find_window("Audio/MIDI Settings", timeout=30)
        x, y = session.find_text(dialog, "Mute")
        x, y = x + 60, y + 40  # the back-end list is the row below the mute switch
        session.click(dialog, x, y)
        time.sleep(1.0)
        session.screenshot("root", "back-ends.png")
        dx, dy, _, _ = session.geometry(dialog)
        listing = session.read_text("root", "320x100+%d+%d" % (dx + x - 104, dy + y + 10))  # the list, under it
        lines_in_order(listing, BACK_ENDS, "back-ends")
        check("ASIO" not in listing, "an ASIO back-end is offered")
        session.keys("Escape")
        time.sleep(0.5)
        session.keys("Escape")
        wait_for("the settings dialog to close", lambda: session.window_gone("Audio/MIDI Settings"), timeout=20)

        # Its own close button; Wine takes its time to shut down.
        _, _, width, _ = session.geometry(window)
        session.click(window, width - 20, 16)
        check(app.wait(120) == 0, "exit code %s" % app.returncode)

        paths = glob.glob(os.path.join(session.env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Roaming",
                                       "Orvantel", "Orvantel.settings"))
        check(len(paths) == 1, "settings files: %s" % paths)
        root = ET.parse(paths[0]).getroot()
        keys = [value.get("name") for value in root]
        check(root.tag == "PROPERTIES" and keys == KEY_ORDER, "keys written: %s" % keys)
        values = {value.get("name"): value.get("val") for value in root}
        check(values["shouldMuteInput"] == "1", "shouldMuteInput %s" % values["shouldMuteInput"])
        check(blob_values(from_base64(values["filterState"]))["carrier"] == "220.0", "saved state")
        print("settings file:", os.path.relpath(paths[0], session.env["WINEPREFIX"]), keys)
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
