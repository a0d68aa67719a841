"""The standalone program end to end, as a user runs it: a real X server, a
real JACK server, the real settings file.

    standalone_e2e.py <program> <scenario>
"""

import os
import shutil
import signal
import subprocess
import sys
import time

from harness import (KEY_ORDER, listen, Failure, Session, blob_values, check, check_tones, amplitude_at, from_base64,
                     parameters_xml, read_settings, settings_path, state_blob, to_base64, wait_for, write_settings)

TONE_LEVEL = 10 ** (-24 / 20)  # 0.0631: the default tone level
BAR_TEXT = "Audio input is muted to avoid feedback loop"


def check_tones_and_input(recording, what, muted=False):
    """The default tones, plus the 1 kHz input at 0.25 unless it is muted."""
    check_tones(recording, 216.0, 224.0, TONE_LEVEL, what)
    for channel in (0, 1):
        through = amplitude_at(recording[channel].astype(float), 1000.0)
        expected = 0.0 if muted else 0.25
        check(abs(through - expected) < 0.004, "%s: input on channel %d at %.4f, want %.2f" % (what, channel, through, expected))


def bar_text(session, window):
    """The strip under the title bar where the notification bar sits."""
    _, _, width, _ = session.geometry(window)
    return session.read_text(window, "%dx34+0+28" % width)


def close_window(session, window):
    """Clicks the window's own close button, at the right end of its title bar."""
    _, _, width, _ = session.geometry(window)
    session.click(window, width - 20, 16)


def shows_defaults(session):
    """The window a user first sees: six parameters with their default texts.
    Leaves its screenshot as orvantel-window.png in the working folder."""
    app = session.start_app()
    window = session.find_window("Orvantel")
    shutil.copy(session.screenshot(window, "window.png"), "orvantel-window.png")

    text = session.read_text(window)
    for name in ("Input", "Carrier", "Binaural Difference", "Tone Level", "Wet Mix", "Output"):
        check(name in text, "parameter name %r not shown: %s" % (name, text))

    # The value boxes sit in one column, 40 pixels apart.
    for row, expected in enumerate(("0.0", "220.0", "8.0", "-24.0", "100.0", "0.0")):
        box = session.screenshot(window, "window.png")
        png = subprocess.run(["convert", box, "-crop", "72x16+306+%d" % (70 + 40 * row), "-colorspace", "Gray", "-negate",
                              "-resize", "400%", "-threshold", "60%", "-bordercolor", "white", "-border", "20", "png:-"],
                             capture_output=True, check=True).stdout
        shown = subprocess.run(["tesseract", "-", "-", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789.-"],
                               input=png, capture_output=True).stdout.decode().strip()
        check(shown == expected, "row %d shows %r, want %r" % (row, shown, expected))
    check(session.quit_app(app) == 0, "exit code")


def first_start(session):
    app = session.start_app()
    window = session.find_window("Orvantel")
    text = bar_text(session, window)
    check(BAR_TEXT in text, "the notification bar is not shown: " + text)

    session.client.connect()
    session.client.amplitude = 0.25
    def tones_only(recording):
        check_tones(recording, 216.0, 224.0, TONE_LEVEL, "tones")
        check(abs(abs(recording).max() - TONE_LEVEL) < 0.003, "peak %.4f" % abs(recording).max())
        check(amplitude_at(recording[0].astype(float), 1000.0) < 1e-4, "the muted input leaks through")

    listen(session, tones_only, 1.0)

    close_window(session, window)
    check(app.wait(20) == 0, "exit code")
    settings = read_settings(session.home)
    check(list(settings) == KEY_ORDER, "keys written: %s" % list(settings))
    check(settings["shouldMuteInput"] == "1", "shouldMuteInput " + settings["shouldMuteInput"])
    check(blob_values(from_base64(settings["filterState"]))["carrier"] == "220.0", "saved state")


def input_unmuted(session):
    write_settings(session.home, {"shouldMuteInput": "0"})
    app = session.start_app()
    window = session.find_window("Orvantel")
    check(BAR_TEXT not in bar_text(session, window), "the bar shows although the input is not muted")

    session.client.connect()
    session.client.amplitude = 0.25
    listen(session, lambda r: check_tones_and_input(r, "unmuted"), 1.0)
    check(session.quit_app(app) == 0, "exit code")
    check(read_settings(session.home)["shouldMuteInput"] == "0", "mute choice kept")


def filter_state_restore(session):
    state = parameters_xml(carrier="300", beat="10", tone="-12", mix="100", input="0", output="0")
    write_settings(session.home, {"filterState": to_base64(state_blob(state))})
    app = session.start_app()
    window = session.find_window("Orvantel")

    session.client.connect()
    listen(session, lambda r: check_tones(r, 295.0, 305.0, 10 ** (-12 / 20), "restored tones"))

    close_window(session, window)
    check(app.wait(20) == 0, "exit code")
    saved = blob_values(from_base64(read_settings(session.home)["filterState"]))
    check(saved["carrier"] == "300" and saved["beat"] == "10" and saved["tone"] == "-12", "written back: %s" % saved)


def hostile_filter_state(session):
    deep = '<?xml version="1.0"?>' + "<a>" * 40000 + "</a>" * 40000
    bomb = ('<?xml version="1.0"?><!DOCTYPE P [<!ENTITY a0 "dha">'
            + "".join('<!ENTITY a%d "&a%d;&a%d;&a%d;&a%d;">' % (i, i - 1, i - 1, i - 1, i - 1) for i in range(1, 12))
            + ']><PARAMETERS><PARAM id="beat" value="&a11;"/></PARAMETERS>')
    for hostile in (deep, bomb):
        write_settings(session.home, {"filterState": to_base64(state_blob(hostile)), "shouldMuteInput": "1"})
        started = time.monotonic()
        app = session.start_app()
        window = session.find_window("Orvantel", timeout=20)
        session.client.connect()
        listen(session, lambda r: check_tones(r, 216.0, 224.0, TONE_LEVEL, "defaults after a hostile state"), 0.5)
        check(time.monotonic() - started < 20, "slow start")
        close_window(session, window)
        check(app.wait(20) == 0, "exit code")
        saved = blob_values(from_base64(read_settings(session.home)["filterState"]))
        check(saved["beat"] == "8.0", "state after a hostile one: %s" % saved)


def near(a, b, slack=6):
    """The framework places the window before its frame settles, a few pixels off."""
    return abs(a - b) <= slack


def unmute_in_settings_dialog(session):
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    session.client.amplitude = 0.25
    _, _, width, height = session.geometry(window)

    session.click(window, width - 38, 45)  # "Settings..." at the bar's right end
    dialog = session.find_window("Audio/MIDI Settings")
    x, y = session.find_text(dialog, "Mute")
    session.click(dialog, x, y)
    wait_for("the bar to go", lambda: session.geometry(window)[3] == height - 30, timeout=5)
    session.keys("Escape")
    wait_for("the dialog to close", lambda: session.window_gone("Audio/MIDI Settings"))

    listen(session, lambda r: check_tones_and_input(r, "unmuted in the dialog"))
    check(session.quit_app(app) == 0, "exit code")
    check(read_settings(session.home)["shouldMuteInput"] == "0", "unmuting saved")


def unusable_settings(session):
    """Values that cannot be used leave their defaults in force, silently."""
    device_nowhere = '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="nowhere" audioInputDeviceName="nowhere"/>'
    cases = [
        ("audioSetup not XML", {"audioSetup": "not xml at all"}, "muted"),
        ("audioSetup with another root", {"audioSetup": "<OTHER/>"}, "muted"),
        ("saved devices missing", {"audioSetup": device_nowhere}, "muted"),
        ("filterState without a full stop", {"filterState": "garbage"}, "muted"),
        ("filterState of no bytes", {"filterState": "0."}, "muted"),
        ("shouldMuteInput not an integer", {"shouldMuteInput": "abc"}, "unmuted"),
    ]
    for what, values, mute in cases:
        write_settings(session.home, values)
        app = session.start_app()
        window = session.find_window("Orvantel")
        session.client.connect()
        session.client.amplitude = 0.25
        listen(session, lambda r: check_tones_and_input(r, what, muted=(mute == "muted")))
        close_window(session, window)
        check(app.wait(20) == 0, what + ": exit code")


def hostile_settings_file(session):
    """A broken settings file costs nothing but its own values; one the program
    must not hand on is kept aside, whole, and never over an earlier one. Either
    way the program starts with its defaults and writes a fresh file. The
    all-users file is read only when safe, and never changed."""
    typical = ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="0"/>\n'
               '  <VALUE name="windowX" val="100"/>\n</PROPERTIES>\n')
    path = settings_path(session.home)
    deep_dtd = ('<!ENTITY a0 "' + "<a>" * 40000 + '">').encode()
    cases = [
        ("truncated", typical[:70].encode(), False),
        ("not XML", b"shouldMuteInput=0\n", False),
        ("binary garbage", bytes(range(255, -1, -1)) * 4, True),
        ("binary garbage after a zero byte", bytes(range(256)) * 4, True),
        ("deep nesting", ('<?xml version="1.0"?><PROPERTIES>' + "<a>" * 40000 + "</a>" * 40000 + "</PROPERTIES>").encode(), True),
        ("an element after text in a value", ('<?xml version="1.0"?><PROPERTIES><VALUE name="audioSetup">'
                                              '<A>t<B><C/></B></A></VALUE></PROPERTIES>').encode(), True),
        ("a reference past its attribute's quote, hiding nesting",
         ('<PROPERTIES a="&x";<!-- ">' + "<x>" * 200000 + " --></PROPERTIES>").encode(), False),
        ("a reference past its attribute's quote, hiding a processing instruction",
         b'<PROPERTIES a="&x";<!-- "><?p?>t --></PROPERTIES>', False),
        ("an external document type beside it",
         b'<?xml version="1.0"?><!DOCTYPE PROPERTIES SYSTEM "e.dtd"><PROPERTIES><VALUE name="x" val="&a0;"/></PROPERTIES>', True),
    ]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(os.path.join(os.path.dirname(path), "e.dtd"), "wb") as f:
        f.write(deep_dtd)
    set_aside = []
    for what, content, refused in cases:
        with open(path, "wb") as f:
            f.write(content)
        app = session.start_app()
        window = session.find_window("Orvantel")
        session.client.connect()
        listen(session, lambda r: check_tones_and_input(r, what, muted=True))
        close_window(session, window)
        check(app.wait(20) == 0, what + ": exit code")
        if refused:
            set_aside.append(content)
        # Every file set aside so far is still there, each under its own name.
        for n, kept in enumerate(set_aside, start=1):
            name = path + ".unreadable" + ("" if n == 1 else ".%d" % n)
            check(os.path.exists(name), what + ": set aside as " + os.path.basename(name))
            with open(name, "rb") as f:
                check(f.read() == kept, what + ": %s kept whole" % os.path.basename(name))
        check(not os.path.exists(path + ".unreadable.%d" % (len(set_aside) + 1)), what + ": nothing else set aside")
        check(list(read_settings(session.home)) == KEY_ORDER, what + ": a fresh settings file")

    all_users_fallback(session)


def all_users_fallback(session):
    """/var/.Orvantel/Orvantel.settings, which any user may be able to write:
    a safe one lends the values the user's file lacks, a hostile one is
    ignored, and neither is ever changed."""
    folder = "/var/.Orvantel"
    common = os.path.join(folder, "Orvantel.settings")
    if os.path.exists(folder) or not os.access("/var", os.W_OK):
        print("all-users file: not checked (cannot own %s here)" % folder)
        return
    os.makedirs(folder)
    try:
        cases = [
            ("a safe all-users file is the fallback", '<?xml version="1.0"?><PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>', False),
            ("deep nesting in the all-users file", '<PROPERTIES>' + "<a>" * 200000 + "</a>" * 200000 + "</PROPERTIES>", True),
            ("deep nesting in its device setup text", '<PROPERTIES><VALUE name="shouldMuteInput" val="0"/><VALUE name="audioSetup" val="'
             + "&lt;a&gt;" * 200000 + '"/></PROPERTIES>', True),
        ]
        for what, content, muted in cases:
            with open(common, "w") as f:
                f.write(content)
            before = os.stat(common)
            os.remove(settings_path(session.home))
            app = session.start_app()
            window = session.find_window("Orvantel")
            session.client.connect()
            session.client.amplitude = 0.25
            listen(session, lambda r: check_tones_and_input(r, what, muted=muted))
            close_window(session, window)
            check(app.wait(20) == 0, what + ": exit code")
            after = os.stat(common)
            check((after.st_mtime_ns, after.st_size) == (before.st_mtime_ns, before.st_size), what + ": left as it was")
            check(not any(n.startswith("Orvantel.settings.") for n in os.listdir(folder)), what + ": nothing set aside there")
    finally:
        shutil.rmtree(folder)


def no_audio_device(session):
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.settle()
    time.sleep(1)
    check(app.poll() is None, "the program stopped without a device")
    close_window(session, window)
    check(app.wait(20) == 0, "exit code")
    check(read_settings(session.home)["audioSetup"] == "", "no device setup to save")


def settings_not_writable(session):
    os.makedirs(session.home, exist_ok=True)
    with open(os.path.join(session.home, ".Orvantel"), "w") as f:
        f.write("a file where the settings folder should be")
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    listen(session, lambda r: check_tones(r, 216.0, 224.0, TONE_LEVEL, "running without a settings file"), 0.5)
    close_window(session, window)
    check(app.wait(20) == 0, "exit code")
    check(os.path.isfile(os.path.join(session.home, ".Orvantel")), "the file in the way is untouched")


def settings_file_read_only(session):
    """A settings file on a read-only file system: its values are used, the
    program runs and quits as usual, and the file is left as it was."""
    folder = os.path.dirname(settings_path(session.home))
    os.makedirs(folder, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder], capture_output=True).returncode != 0:
        raise Skipped("mounting a small file system needs the right to mount")
    try:
        state = parameters_xml(carrier="300", beat="10")
        write_settings(session.home, {"filterState": to_base64(state_blob(state)), "shouldMuteInput": "1"})
        with open(settings_path(session.home), "rb") as f:
            before = f.read()
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)

        app = session.start_app()
        window = session.find_window("Orvantel")
        session.client.connect()
        listen(session, lambda r: check_tones(r, 295.0, 305.0, TONE_LEVEL, "state from the read-only file"))
        close_window(session, window)
        check(app.wait(20) == 0, "exit code")
        with open(settings_path(session.home), "rb") as f:
            check(f.read() == before, "the read-only settings file changed")
    finally:
        subprocess.run(["umount", "--lazy", folder])


def window_position(session):
    centred = lambda x, y, w, h: near(x, (1280 - w) // 2) and near(y, (800 - h) // 2)
    cases = [
        ({"windowX": "100", "windowY": "150"}, lambda x, y, w, h: (x, y) == (100, 150)),
        ({"windowX": "-100", "windowY": "150"}, centred),
        ({"windowX": "300", "windowY": "-100"}, centred),
        ({}, centred),
        ({"windowX": "1200", "windowY": "700"}, lambda x, y, w, h: near(x, 1280 - w) and near(y, 800 - h)),
        ({"windowX": "-500", "windowY": "-40"}, lambda x, y, w, h: (x, y) == (0, 0)),
        ({"windowX": "abc", "windowY": "200"}, lambda x, y, w, h: (x, y) == (0, 200)),
    ]
    for values, expected in cases:
        write_settings(session.home, dict(values, shouldMuteInput="1"))
        app = session.start_app()
        window = session.find_window("Orvantel")
        session.settle()
        time.sleep(0.5)
        geometry = session.geometry(window)
        check(expected(*geometry), "saved %s: window at %s" % (values, geometry))
        close_window(session, window)
        check(app.wait(20) == 0, "exit code")
        settings = read_settings(session.home)
        check((int(settings["windowX"]), int(settings["windowY"])) == geometry[:2], "position written back")


def state_files_through_menu(session):
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    saved = os.path.join(session.home, "saved.state")

    # Save: the file holds the raw blob, and "lastStateFile" names it.
    session.choose_from_menu(window, 2, opens="Save current state")
    session.enter_file_name("Save current state", saved)
    wait_for("the state file", lambda: os.path.exists(saved))
    with open(saved, "rb") as f:
        check(blob_values(f.read())["carrier"] == "220.0", "saved state file")

    # Load another state: the output follows it.
    other = os.path.join(session.home, "other.state")
    with open(other, "wb") as f:
        f.write(state_blob(parameters_xml(carrier="500", beat="20")))
    session.choose_from_menu(window, 3, opens="Load a saved state")
    session.enter_file_name("Load a saved state", other)
    listen(session, lambda r: check_tones(r, 490.0, 510.0, TONE_LEVEL, "loaded state"), 0.5)

    # Cancel: nothing written, "lastStateFile" as it was.
    session.choose_from_menu(window, 2, opens="Save current state")
    session.find_window("Save current state")
    session.keys("Escape")
    wait_for("the dialog to close", lambda: session.window_gone("Save current state"))
    time.sleep(3.5)  # the settings file is rewritten 3 s after a change
    check(read_settings(session.home)["lastStateFile"] == other, "lastStateFile after cancel")

    # A file that reads in full but holds no state: no alert, nothing changes.
    garbage = os.path.join(session.home, "garbage.state")
    with open(garbage, "wb") as f:
        f.write(os.urandom(5000))
    session.choose_from_menu(window, 3, opens="Load a saved state")
    session.enter_file_name("Load a saved state", garbage)
    loaded = time.monotonic()
    listen(session, lambda r: check_tones(r, 490.0, 510.0, TONE_LEVEL, "after loading garbage"), 0.5)
    time.sleep(max(0.0, loaded + 1 - time.monotonic()))  # an alert has had a second to show
    check(session.window_gone("Error whilst loading"), "an alert for a file that was read")

    # Errors: writing into a missing folder, reading a folder.
    session.choose_from_menu(window, 2, opens="Save current state")
    session.enter_file_name("Save current state", os.path.join(session.home, "missing", "x.state"))
    alert = session.find_window("Error whilst saving")
    check("Couldn't write to the specified file!" in session.read_text(alert), "save alert text")
    session.keys("Return")
    wait_for("the save alert to close", lambda: session.window_gone("Error whilst saving"))

    # The framework's browser opens a folder rather than choosing it, and offers
    # no missing file; a file that says it is empty but is not cannot be read
    # in full.
    session.choose_from_menu(window, 3, opens="Load a saved state")
    session.enter_file_name("Load a saved state", "/proc/version")
    alert = session.find_window("Error whilst loading")
    check("Couldn't read from the specified file!" in session.read_text(alert), "load alert text")
    session.keys("Return")
    wait_for("the load alert to close", lambda: session.window_gone("Error whilst loading"))
    listen(session, lambda r: check_tones(r, 490.0, 510.0, TONE_LEVEL, "state kept after a failed load"), 0.5)

    # Reset: defaults again, and "filterState" leaves the settings file.
    session.quit_app(app, signal.SIGTERM)  # writes filterState
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    check("filterState" in read_settings(session.home), "filterState before reset")
    session.choose_from_menu(window, 4)
    listen(session, lambda r: check_tones(r, 216.0, 224.0, TONE_LEVEL, "after reset"), 0.5)
    wait_for("filterState to leave the settings file",
             lambda: "filterState" not in read_settings(session.home), timeout=8)
    check(read_settings(session.home)["lastStateFile"] == "/proc/version", "lastStateFile kept")
    check(session.quit_app(app) == 0, "exit code")


def state_file_faults(session):
    """State files that read in full but hold no state change nothing and say nothing."""
    state = parameters_xml(carrier="500", beat="20")
    write_settings(session.home, {"filterState": to_base64(state_blob(state)), "shouldMuteInput": "1"})
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()

    empty = os.path.join(session.home, "empty.state")
    open(empty, "wb").close()
    huge = os.path.join(session.home, "huge.state")
    with open(huge, "wb") as f:
        for _ in range(100):
            f.write(os.urandom(1024 * 1024))

    for path in (empty, huge):
        session.choose_from_menu(window, 3, opens="Load a saved state")
        session.enter_file_name("Load a saved state", path)
        loaded = time.monotonic()
        listen(session, lambda r: check_tones(r, 490.0, 510.0, TONE_LEVEL, "after loading " + os.path.basename(path)))
        time.sleep(max(0.0, loaded + 1 - time.monotonic()))  # an alert has had a second to show
        check(session.window_gone("Error whilst loading"), "an alert for " + path)
    check(session.quit_app(app) == 0, "exit code")
    check(blob_values(from_base64(read_settings(session.home)["filterState"]))["carrier"] == "500", "state kept")


def save_on_full_disk(session):
    """Saving over a state file on a full disk: the error alert, and the file
    that was there stays whole (no half-written or empty file in its place)."""
    disk = os.path.join(session.work, "disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode != 0:
        raise Skipped("mounting a small file system needs root")
    try:
        mine = os.path.join(disk, "mine.state")
        previous = state_blob(parameters_xml(carrier="500", beat="20"))
        with open(mine, "wb") as f:
            f.write(previous)
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
        for chunk in (4096, 1):
            try:
                while True:
                    os.write(filler, b"x" * chunk)
            except OSError:
                pass
        os.close(filler)

        app = session.start_app()
        window = session.find_window("Orvantel")
        session.choose_from_menu(window, 2, opens="Save current state")
        dialog = session.find_window("Save current state")
        session.ready_at += 0.3
        _, _, _, height = session.geometry(dialog)
        session.click(dialog, 307, height - 63)
        session.keys("ctrl+a")
        session.type_text(mine)
        for _ in range(3):  # the browser takes a typed path in one or two presses
            session.keys("Return")
            time.sleep(0.7)
            if not session.window_gone("File already exists"):
                break
        confirm = session.find_window("File already exists")
        x, y = session.find_text(confirm, "Overwrite")
        session.click(confirm, x, y)

        alert = session.find_window("Error whilst saving")
        check("Couldn't write to the specified file!" in session.read_text(alert), "save alert text")
        session.keys("Return")
        wait_for("the save alert to close", lambda: session.window_gone("Error whilst saving"))
        with open(mine, "rb") as f:
            check(f.read() == previous, "the previous state file was changed")
        check(sorted(os.listdir(disk)) == ["filler", "mine.state"], "left on the disk: %s" % os.listdir(disk))
        check(session.quit_app(app) == 0, "exit code")
    finally:
        subprocess.run(["umount", "--lazy", disk])


def jack_server_dies(session):
    """The audio server going away and coming back does not take the program
    down, and the audio resumes once the user picks the device again (the
    framework does not reopen it by itself)."""
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    listen(session, lambda r: check_tones(r, 216.0, 224.0, TONE_LEVEL, "before"))

    session.client.close()
    session.client = None
    session.jackd.kill()
    session.jackd.wait()
    time.sleep(2)
    check(app.poll() is None, "the program stopped with the audio server")
    session.choose_from_menu(window, 1, opens="Audio/MIDI Settings")  # the settings dialog still opens
    session.find_window("Audio/MIDI Settings")
    session.keys("Escape")

    session._start_jack()
    time.sleep(2)
    check(app.poll() is None, "the program stopped when the audio server came back")

    # Output "<< none >>", then "system" again: the list drops down from the
    # Output box, "system" first and "<< none >>" last.
    session.choose_from_menu(window, 1, opens="Audio/MIDI Settings")
    dialog = session.find_window("Audio/MIDI Settings")
    for key in ("Up", "Down"):
        session.click(dialog, 290, 103)
        session.wait_for_menu()
        session.keys(key, "Return")
        time.sleep(1.0)  # the device closes or opens again: no port marks the moment it is done
    session.keys("Escape")
    session.client.connect()
    listen(session, lambda r: check_tones(r, 216.0, 224.0, TONE_LEVEL, "after picking the device again"))

    check(session.quit_app(app) == 0, "exit code")
    check(list(read_settings(session.home)) == KEY_ORDER, "settings written")


def presets_through_menu(session):
    """Each brainwave preset, loaded with "Load a saved state...", plays its tones."""
    folder = os.environ["ORVANTEL_PRESETS"]
    app = session.start_app()
    window = session.find_window("Orvantel")
    session.client.connect()
    for name, carrier, beat, tone in (("Delta", 150, 2, -24), ("Theta", 200, 6, -24), ("Alpha", 250, 10, -24),
                                      ("Beta", 300, 20, -27), ("Gamma", 400, 40, -30)):
        session.choose_from_menu(window, 3, opens="Load a saved state")
        session.enter_file_name("Load a saved state", os.path.join(folder, name + ".state"))
        listen(session, lambda r: check_tones(r, carrier - beat / 2, carrier + beat / 2, 10 ** (tone / 20), name), 0.5)
    check(session.quit_app(app) == 0, "exit code")


def quit_on_sigterm(session):
    state = parameters_xml(carrier="400")
    write_settings(session.home, {"filterState": to_base64(state_blob(state))})
    app = session.start_app()
    session.find_window("Orvantel")
    session.client.connect()
    listen(session, lambda r: check_tones(r, 396.0, 404.0, TONE_LEVEL, "restored"), 0.5)
    check(session.quit_app(app, signal.SIGTERM) == 0, "exit code after SIGTERM")
    settings = read_settings(session.home)
    check(list(settings) == KEY_ORDER, "keys after SIGTERM: %s" % list(settings))
    check(blob_values(from_base64(settings["filterState"]))["carrier"] == "400", "state after SIGTERM")

    app = session.start_app()
    session.find_window("Orvantel")
    check(session.quit_app(app, signal.SIGINT) == 0, "exit code after SIGINT")


def headless(session):
    state = parameters_xml(carrier="600")
    write_settings(session.home, {"filterState": to_base64(state_blob(state))})
    app = session.start_app()
    session.client.connect()
    listen(session, lambda r: check_tones(r, 596.0, 604.0, TONE_LEVEL, "headless audio"), 0.5)
    check(session.quit_app(app, signal.SIGTERM) == 0, "exit code")
    settings = read_settings(session.home)
    check(blob_values(from_base64(settings["filterState"]))["carrier"] == "600", "state saved headless")
    check("windowX" not in settings, "no window position without a window")


def two_instances(session):
    first = session.start_app()
    session.find_window("Orvantel")
    second = session.start_app()
    wait_for("two windows", lambda: len(session.xdotool("search", "--name", "^Orvantel$").split()) == 2)
    check(session.quit_app(first) == 0 and session.quit_app(second) == 0, "exit codes")
    settings = read_settings(session.home)  # parses: one whole file, not a mix
    check(list(settings) == KEY_ORDER, "keys: %s" % list(settings))


SCENARIOS = {f.__name__: f for f in (shows_defaults, first_start, input_unmuted, filter_state_restore, hostile_filter_state,
                                     unmute_in_settings_dialog, unusable_settings, hostile_settings_file, no_audio_device,
                                     settings_not_writable, settings_file_read_only,
                                     window_position, state_files_through_menu, state_file_faults, save_on_full_disk,
                                     jack_server_dies, presets_through_menu, quit_on_sigterm, headless,
                                     two_instances)}


class Skipped(Exception):
    """This machine cannot run the scenario (ctest reports it as skipped)."""


def main():
    program, name = sys.argv[1], sys.argv[2]
    # A synchronous server: on a loaded machine a late client delays the cycle
    # instead of losing it, so what the probe hears is what the program played.
    session = Session(program, display=(name != "headless"), audio=(name != "no_audio_device"), synchronous=True)
    passed = False
    try:
        SCENARIOS[name](session)
        print("%s: passed" % name)
        passed = True
        return 0
    except Skipped as reason:
        print("%s: skipped: %s" % (name, reason))
        passed = True
        return 77
    except Exception as failure:  # a failed check or a broken step both fail the scenario
        print("%s: FAILED: %s (logs in %s)" % (name, failure, session.work))
        for log in sorted(os.listdir(session.work)):
            if log.endswith(".log"):
                with open(os.path.join(session.work, log), errors="replace") as f:
                    print("--- %s\n%s" % (log, f.read()[-2000:]))
        return 1
    finally:
        session.close(keep_logs=not passed)


if __name__ == "__main__":
    sys.exit(main())
