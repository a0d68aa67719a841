"""Real components for the standalone program's end-to-end tests: an Xvfb
server, a JACK server on the dummy back-end, the program itself with its own
HOME, and a JACK client that plays into its inputs and records its outputs."""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

import jack
import numpy as np

RATE = 48000
BASE64_ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
KEY_ORDER = ["filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


# ---- the state blob and its text form in the settings file ----------------

def state_blob(xml_text):
    data = xml_text.encode()
    return b"VC2!" + len(data).to_bytes(4, "little") + data + b"\0"


def parameters_xml(**values):
    entries = "".join('<PARAM id="%s" value="%s"/>' % (k, v) for k, v in sorted(values.items()))
    return '<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>%s</PARAMETERS>' % entries


def to_base64(data):
    """The framework's MemoryBlock text form: size, '.', 6 bits a character, lowest first."""
    n = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(BASE64_ALPHABET[(n >> (6 * i)) & 63] for i in range(count)))


def from_base64(text):
    size, _, chars = text.partition(".")
    n = 0
    for i, c in enumerate(chars):
        n |= BASE64_ALPHABET.index(c) << (6 * i)
    return (n & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def blob_values(blob):
    check(blob[:4] == b"VC2!", "state blob magic")
    root = ET.fromstring(blob[8:-1].decode().split("?>", 1)[1])
    return {p.get("id"): p.get("value") for p in root}


# ---- the settings file --------------------------------------------------

def write_settings(home, values):
    folder = os.path.join(home, ".Orvantel")
    os.makedirs(folder, exist_ok=True)
    root = ET.Element("PROPERTIES")
    for key, value in values.items():
        ET.SubElement(root, "VALUE", name=key, val=str(value))
    ET.ElementTree(root).write(os.path.join(folder, "Orvantel.settings"), encoding="UTF-8", xml_declaration=True)


def settings_path(home):
    return os.path.join(home, ".Orvantel", "Orvantel.settings")


def read_settings(home):
    """The keys in file order, with their values (an element's XML as text)."""
    root = ET.parse(settings_path(home)).getroot()
    check(root.tag == "PROPERTIES", "settings root is " + root.tag)
    result = {}
    for value in root:
        child = list(value)
        result[value.get("name")] = ET.tostring(child[0], encoding="unicode") if child else value.get("val")
    return result


# ---- the servers and the program ----------------------------------------

def _lock_owner(number):
    """The process id in an X display's lock file, or None."""
    try:
        with open("/tmp/.X%d-lock" % number) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


class Session:
    """Everything one test needs, torn down in reverse order. The JACK server
    runs `period` frames a cycle, at real-time priority only when asked (it
    needs the permission), with `probe` (Probe unless given) as the test's
    own client; a synchronous server waits for every client each cycle, so
    a late one (a Python recorder) misses nothing."""

    def __init__(self, program, display=True, audio=True, settings=None, home=None, period=256,
                 realtime=False, probe=None, synchronous=False, screen="1280x800"):
        self.program = program
        self.screen = screen
        self.period = period
        self.realtime = realtime
        self.synchronous = synchronous
        self.probe = probe or Probe
        self.work = tempfile.mkdtemp(prefix="orvantel-e2e-")
        self.home = home or os.path.join(self.work, "home")
        os.makedirs(self.home, exist_ok=True)
        if settings is not None:
            write_settings(self.home, settings)
        self.env = dict(os.environ, HOME=self.home, JACK_DEFAULT_SERVER="orvantel-" + os.path.basename(self.work))
        self.env.pop("DISPLAY", None)
        self.processes = []
        self.apps = []
        self.client = None
        self.ready_at = 0.0  # see settle()
        try:
            if audio:
                self._spawn_jack()  # it starts up while the X server does
            if display:
                self._start_xvfb()
            else:
                self.env["DISPLAY"] = ":65000"  # no server there, whatever else runs on this machine
            if audio:
                self.client = wait_for("the JACK server", self._open_client)
        except Exception:
            self.close(keep_logs=True)
            raise

    def _spawn(self, args, log, stdin=subprocess.DEVNULL, env=None):
        process = subprocess.Popen(args, env=env or self.env, stdout=open(os.path.join(self.work, log), "w"),
                                   stderr=subprocess.STDOUT, stdin=stdin)
        self.processes.append(process)
        return process

    def _start_xvfb(self):
        # Xvfb's own -displayfd races when several servers start at once, so
        # pick free display numbers ourselves and keep the one whose server lives.
        for number in random.sample(range(20, 2000), 40):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            log = open(os.path.join(self.work, "xvfb.log"), "w")
            process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", self.screen + "x24", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=log)
            env = dict(self.env, DISPLAY=":%d" % number)
            deadline = time.monotonic() + 10
            while process.poll() is None and time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                    # The server that answered is ours if ours holds the display's
                    # lock: a server that loses the race for a number exits.
                    owner = _lock_owner(number)
                    if owner is None:
                        time.sleep(0.2)  # no lock to tell: let a loser exit
                    if process.poll() is None and owner in (None, process.pid):
                        self.processes.append(process)
                        self.env["DISPLAY"] = env["DISPLAY"]
                        return
                time.sleep(0.1)
            if process.poll() is None:
                process.kill()
            process.wait()
        raise Failure("no X server could be started")

    def _spawn_jack(self):
        timing = ([] if self.realtime else ["--no-realtime"]) + (["--sync"] if self.synchronous else [])
        self.jackd = self._spawn(["jackd", *timing, "-n", self.env["JACK_DEFAULT_SERVER"],
                                  "-d", "dummy", "-r", str(RATE), "-p", str(self.period), "-C", "2", "-P", "2"], "jackd.log")
        os.environ["JACK_DEFAULT_SERVER"] = self.env["JACK_DEFAULT_SERVER"]

    def _start_jack(self):
        self._spawn_jack()
        self.client = wait_for("the JACK server", self._open_client)

    def _open_client(self):
        return self.probe.open(self.env["JACK_DEFAULT_SERVER"])

    def start_app(self, *args, console=False, program=None, env=None):
        """Starts the program (or another), in the session's environment with
        `env`'s changes; a console program gets a standard input that stays
        open."""
        app = self._spawn([program or self.program, *args], "program-%d.log" % len(self.apps),
                          subprocess.PIPE if console else subprocess.DEVNULL, dict(self.env, **(env or {})))
        self.apps.append(app)
        return app

    def quit_app(self, app, how=signal.SIGTERM, timeout=20):
        self.settle()
        app.send_signal(how)
        return app.wait(timeout)

    def close(self, keep_logs=False):
        if self.client is not None:
            self.client.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if not keep_logs:
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- the window, as a person sees and uses it ----

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        return result.stdout.strip()

    def find_window(self, title, timeout=30.0):
        try:
            window = wait_for("window " + repr(title),
                              lambda: (self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split() or [None])[0],
                              timeout)
        except Failure:
            self._dump_diagnostics()
            raise
        # Its first paint lands meanwhile: whatever looks at or touches a
        # window waits for it (settle()); listening to the program need not.
        self.ready_at = time.monotonic() + 0.7
        return window

    def settle(self):
        """Until 0.7 s after the last window was found, so that its first paint has landed."""
        time.sleep(max(0.0, self.ready_at - time.monotonic()))

    def wait_for_menu(self, timeout=5.0):
        """Until a pop-up menu shows (the framework's menus are windows of their
        own, named "menu"); a menu that never shows is left to the caller's checks."""
        try:
            wait_for("a pop-up menu", lambda: self.xdotool("search", "--onlyvisible", "--name", "^menu$"), timeout, 0.05)
        except Failure:
            pass

    def _dump_diagnostics(self):
        with open(os.path.join(self.work, "diagnostics.log"), "w") as out:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True)
            out.write(tree.stdout[-3000:])
            for app in self.apps:
                if app.poll() is None:
                    stacks = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex", "thread apply all bt 12"],
                                            capture_output=True, text=True)
                    out.write(stacks.stdout[-12000:])
                else:
                    out.write("program exited with %s\n" % app.returncode)

    def window_gone(self, title):
        return not self.xdotool("search", "--name", "^%s$" % title)

    def geometry(self, window):
        self.settle()
        values = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, dx, dy):
        x, y, _, _ = self.geometry(window)
        self.xdotool("mousemove", x + dx, y + dy, "click", "1")

    def keys(self, *names):
        self.settle()
        self.xdotool("key", "--delay", "50", *names)

    def type_text(self, text):
        self.settle()
        self.xdotool("type", "--delay", "10", text)

    def screenshot(self, window, name):
        path = os.path.join(self.work, name)
        self.settle()
        wait_for("a screenshot", lambda: subprocess.run(["import", "-window", str(window), path], env=self.env,
                                                        stderr=subprocess.DEVNULL).returncode == 0, timeout=5)
        return path

    def read_text(self, window, crop=None):
        """What OCR reads in the window, or a part of it given as WxH+X+Y, in both
        polarities: light-on-dark and dark-on-light text."""
        shot = self.screenshot(window, "ocr.png")
        text = ""
        for polarity in (["-negate"], []):
            area = ["-crop", crop] if crop else []
            convert = subprocess.run(["convert", shot, *area, "-colorspace", "Gray", *polarity, "-resize", "300%", "png:-"],
                                     capture_output=True, check=True)
            text += subprocess.run(["tesseract", "-", "-", "--psm", "6"], input=convert.stdout,
                                   capture_output=True).stdout.decode(errors="replace")
        return text

    def find_text(self, window, word):
        """Where OCR finds a word in the window: its centre, relative to the window."""
        shot = self.screenshot(window, "find.png")
        # Sparse text first; a word in a button's outline can need the page's
        # layout (psm 6) to be told from the outline.
        for psm, polarity in (("11", ["-negate"]), ("11", []), ("6", ["-negate"]), ("6", [])):
            png = subprocess.run(["convert", shot, "-colorspace", "Gray", *polarity, "-resize", "300%", "png:-"],
                                 capture_output=True, check=True).stdout
            tsv = subprocess.run(["tesseract", "-", "-", "--psm", psm, "tsv"], input=png,
                                 capture_output=True).stdout.decode(errors="replace")
            for line in tsv.splitlines()[1:]:
                cells = line.split("\t")
                if len(cells) == 12 and cells[11].strip() == word:
                    left, top, width, height = map(int, cells[6:10])
                    return (left + width // 2) // 3, (top + height // 2) // 3
        raise Failure("%r not found on screen" % word)

    def choose_from_menu(self, window, item, opens=None):
        """Opens the Options menu and picks its item-th entry (1 to 4) by keyboard.
        With `opens`, the title of the window the entry opens: on a loaded machine
        the menu can miss the click or the keys, so the choice is made again until
        that window shows."""
        for _ in range(3):
            self.click(window, 38, 14)
            self.wait_for_menu()
            self.keys(*(["Down"] * item), "Return")
            if opens is None:
                return
            try:
                wait_for("window " + repr(opens),
                         lambda: self.xdotool("search", "--onlyvisible", "--name", "^%s$" % opens), 15)
                return
            except Failure:
                self.keys("Escape")  # a menu left open
                time.sleep(0.5)
        self.find_window(opens)  # fails with the diagnostics

    def enter_file_name(self, dialog_title, path):
        """Types a full path into the framework's file browser and confirms it."""
        dialog = self.find_window(dialog_title)
        self.ready_at += 0.3  # a file browser: 1 s in all
        _, _, _, height = self.geometry(dialog)
        self.click(dialog, 307, height - 63)
        self.keys("ctrl+a")
        self.type_text(path)
        for _ in range(3):
            self.keys("Return")
            try:  # gone within half a second, or the press did not take the path
                wait_for("the dialog to close", lambda: self.window_gone(dialog_title), timeout=0.5, interval=0.05)
                return
            except Failure:
                pass
        raise Failure("file dialog did not take " + path)


class Probe:
    """A JACK client wired to the program: plays a sine into both of its inputs
    and records both of its outputs."""

    @classmethod
    def open(cls, server):
        """The probe on `server`, or None while that server is not up."""
        try:
            client = jack.Client("tester", servername=server, no_start_server=True)
        except jack.JackError:
            return None
        return cls(client)

    def __init__(self, client):
        self.client = client
        self.play = [client.outports.register("play_%d" % i) for i in (1, 2)]
        self.rec = [client.inports.register("rec_%d" % i) for i in (1, 2)]
        self.amplitude = 0.0
        self.frequency = 1000.0
        self.phase = 0
        self.recording = None
        self.filled = 0
        self.done = threading.Event()
        client.set_process_callback(self._process)
        client.activate()

    def _process(self, frames):
        t = (self.phase + np.arange(frames)) / RATE
        tone = (self.amplitude * np.sin(2 * np.pi * self.frequency * t)).astype(np.float32)
        self.phase += frames
        for port in self.play:
            port.get_array()[:] = tone
        if self.recording is not None and not self.done.is_set():
            n = min(frames, self.recording.shape[1] - self.filled)
            for channel, port in enumerate(self.rec):
                self.recording[channel, self.filled:self.filled + n] = port.get_array()[:n]
            self.filled += n
            if self.filled == self.recording.shape[1]:
                self.done.set()

    def connect(self, client_name="Orvantel", inputs="in_%d", outputs="out_%d"):
        def wired():
            try:
                for i in (1, 2):
                    self.client.connect("tester:play_%d" % i, ("%s:" + inputs) % (client_name, i))
                    self.client.connect(("%s:" + outputs) % (client_name, i), "tester:rec_%d" % i)
                return True
            except jack.JackError:
                return False
        wait_for("the program's JACK ports", wired)

    def record(self, seconds=1.0, settle=0.4):
        time.sleep(settle)
        self.done.clear()
        self.filled = 0
        self.recording = np.zeros((2, int(seconds * RATE)), dtype=np.float32)
        check(self.done.wait(seconds * 4 + 5), "recording did not finish")
        result, self.recording = self.recording, None
        return result

    def close(self, keep_logs=False):
        self.client.deactivate()
        self.client.close()


def listen(session, verify, seconds=0.5, attempts=3):
    """Records the program and checks the recording. A JACK server without
    real-time priority on a busy machine drops a cycle now and then, so a
    failed check is heard again before it counts."""
    for attempt in range(attempts):
        recording = session.client.record(seconds)
        try:
            verify(recording)
            return recording
        except Failure:
            if attempt == attempts - 1:
                raise


def amplitude_at(signal_, frequency):
    """The amplitude of one sine component, over a whole number of seconds."""
    t = np.arange(len(signal_)) / RATE
    re = np.dot(signal_, np.cos(2 * np.pi * frequency * t))
    im = np.dot(signal_, np.sin(2 * np.pi * frequency * t))
    return 2 * np.hypot(re, im) / len(signal_)


def check_tones(recording, left_hz, right_hz, level, what=""):
    for channel, hz in ((0, left_hz), (1, right_hz)):
        found = amplitude_at(recording[channel].astype(np.float64), hz)
        check(abs(found - level) < 0.004, "%s channel %d: %.4f at %.1f Hz, want %.4f" % (what, channel, found, hz, level))
