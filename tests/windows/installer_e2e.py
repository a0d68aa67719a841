#!/usr/bin/python3
"""The Windows installer and portable zip under Wine, in its own X server and
its own Wine prefix, as a user meets them: a silent install (every file, the
uninstall registration, the Start-menu shortcut, the version resources), the
installed program started from its shortcut, the installed render tool on an
installed sequence, the installed VST3 found in Common Files and loaded by a
minimal host, an upgrade over the install, a silent uninstall that leaves only
the user's own files, an install into a folder of the user's choice, and the
zip's program run from where it is unpacked.
    installer_e2e.py <setup.exe> <portable.zip> <Windows artefacts (Release)> <orvantel-render.exe>
                     <presets> <VST3 presets> <VST3 SDK>
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from check_resources import RT_VERSION, parse_block, resource  # noqa: E402
from harness import KEY_ORDER, Failure, Session, check, wait_for  # noqa: E402
from wine_e2e import start_wine  # noqa: E402

VERSION = "1.0.0"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantel"
PROGRAM_DIR = r"C:\Program Files\Teskel Studios\Orvantel"
VST3_DIR = r"C:\Program Files\Common Files\VST3"
VST3_PRESETS_DIR = VST3_DIR + r"\Presets\Teskel Studios\Orvantel"
START_MENU_LINK = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Orvantel.lnk"
SEQUENCES_LINK = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Orvantel Sequences.lnk"
DESKTOP_LINK = r"C:\users\Public\Desktop\Orvantel.lnk"
VERSION_STRINGS = {"CompanyName": "Teskel Studios", "ProductName": "Orvantel", "FileVersion": VERSION,
                   "ProductVersion": VERSION, "FileDescription": "Orvantel %s installer" % VERSION,
                   "LegalCopyright": "Copyright 2026 Teskel Studios. GNU GPL version 3."}
PARAMETERS = [("Input", "dB", "0.0"), ("Carrier", "Hz", "220.0"), ("Binaural Difference", "Hz", "8.0"),
              ("Tone Level", "dB", "-24.0"), ("Wet Mix", "%", "100.0"), ("Output", "dB", "0.0")]


class Prefix:
    """The Wine prefix: Windows paths on the Linux side, wine and reg."""

    def __init__(self, session):
        self.session = session
        self.root = session.env["WINEPREFIX"]

    def path(self, windows_path):
        drive, _, rest = windows_path.partition(":\\")
        check(drive.upper() == "C", windows_path)
        return os.path.join(self.root, "drive_c", *rest.split("\\"))

    def wine(self, *args, timeout=180):
        return subprocess.run(["wine", *args], env=self.session.env, capture_output=True, timeout=timeout)

    def settle(self):
        """Until every Wine process has ended: an uninstaller runs on as a copy of itself."""
        subprocess.run(["wineserver", "--wait"], env=self.session.env, timeout=180)

    def registry(self, key):
        """The key's values as text, or None when there is no such key (64-bit view)."""
        result = self.wine("reg", "query", key, "/reg:64", timeout=60)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode(errors="replace").splitlines():
            cells = line.strip().split("    ")
            if len(cells) == 3 and cells[1].startswith("REG_"):
                values[cells[0]] = cells[2]
        return values


def comparable(data):
    """The file's contents; a Windows binary's without the time stamp and
    checksum in its headers, which stripping sets anew."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return data
    header = struct.unpack_from("<I", data, 0x3C)[0] + 4  # after the "PE\0\0" signature
    data = bytearray(data)
    data[header + 4:header + 8] = bytes(4)  # TimeDateStamp
    data[header + 20 + 64:header + 20 + 68] = bytes(4)  # the optional header's CheckSum
    return bytes(data)


def tree(folder):
    """Every file under the folder, by relative path (with /), and its contents."""
    files = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = comparable(f.read())
    return files


def stripped(folder, work):
    """The build's files in the folder as they ship: binaries without their symbol tables."""
    copy = os.path.join(work, "stripped", os.path.basename(folder))
    shutil.copytree(folder, copy)
    for path, _, names in os.walk(copy):
        for name in names:
            if name.endswith((".exe", ".vst3")):
                subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", os.path.join(path, name)], check=True)
    return tree(copy)


def stripped_file(path, work):
    """One of the build's binaries as it ships."""
    copy = os.path.join(work, "stripped", os.path.basename(path))
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy(path, copy)
    subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", copy], check=True)
    with open(copy, "rb") as f:
        return comparable(f.read())


def windows_text(path):
    with open(path, "rb") as f:
        return f.read().replace(b"\n", b"\r\n")


def differences(found, wanted):
    missing = sorted(set(wanted) - set(found))
    extra = sorted(set(found) - set(wanted))
    changed = sorted(name for name in set(found) & set(wanted) if wanted[name] is not None and found[name] != wanted[name])
    return "missing %s, unexpected %s, different %s" % (missing, extra, changed) if missing or extra or changed else ""


class Expected:
    """What the packages must hold: the build's own files, the licence and readme with Windows line ends."""

    def __init__(self, artefacts, render_tool, presets, vst3_presets, work):
        self.program = {"Orvantel.exe": stripped(os.path.join(artefacts, "Standalone"), work)["Orvantel.exe"],
                        "orvantel-render.exe": stripped_file(render_tool, work),
                        "orvantel-play.exe": stripped_file(play_tool(render_tool), work),
                        "orvantel-sequences.exe": stripped_file(sequences_window(render_tool), work),
                        "orvantel-speak.exe": stripped_file(speaker(render_tool), work),
                        "espeak-ng-data/copyright.txt": windows_text("/usr/share/doc/espeak-ng-data/copyright"),
                        "LICENSE.txt": windows_text(os.path.join(ROOT, "LICENSE")),
                        "readme.txt": windows_text(os.path.join(ROOT, "packaging", "windows", "readme.txt"))}
        for name, data in tree(presets).items():
            self.program["presets/" + name] = data
        for name, data in tree("/usr/lib/x86_64-linux-gnu/espeak-ng-data").items():
            self.program["espeak-ng-data/" + name] = data
        sequences = glob.glob(os.path.join(ROOT, "packaging", "sequences", "*.toml"))
        for path in sequences:
            self.program["sequences/" + os.path.basename(path)] = windows_text(path)
        self.bundle = stripped(os.path.join(artefacts, "VST3", "Orvantel.vst3"), work)
        self.vst3_presets = tree(vst3_presets)
        check(self.bundle and self.vst3_presets and len(self.vst3_presets) == len(tree(presets)) and sequences,
              "the build's plug-in, presets or sequences are missing")


def check_version_resource(exe, what):
    data = resource(exe, RT_VERSION)
    check(data, "%s has no version resource" % what)
    _, _, fixed, children, _ = parse_block(data, 0)
    versions = fixed[8:24]
    check(versions == bytes.fromhex("0000010000000000" * 2), "%s: fixed versions %s" % (what, versions.hex()))
    tables = {child[0]: child for child in children}["StringFileInfo"][3]
    strings = {entry[0]: entry[2].decode("utf-16-le").rstrip("\0") for entry in tables[0][3]}
    check(strings == VERSION_STRINGS, "%s: version strings %s" % (what, strings))


def under(folder, files):
    """Those of the files (Windows paths) inside the folder, by relative path."""
    return {path[len(folder) + 1:].replace("\\", "/"): data for path, data in files.items()
            if path.startswith(folder + "\\")}


def check_installed(prefix, expected, location, user_files=None):
    """Every file in place and nothing else but the user's, the registration and the shortcut."""
    user_files = user_files or {}
    for folder, wanted in ((location, dict(expected.program, **{"uninstall.exe": None})),
                           (VST3_DIR + r"\Orvantel.vst3", expected.bundle),
                           (VST3_PRESETS_DIR, expected.vst3_presets)):
        problem = differences(tree(prefix.path(folder)), dict(wanted, **under(folder, user_files)))
        check(not problem, "%s: %s" % (folder, problem))

    values = prefix.registry(UNINSTALL_KEY)
    check(values is not None, "no uninstall key")
    uninstaller = location + r"\uninstall.exe"
    wanted_values = {"DisplayName": "Orvantel", "DisplayVersion": VERSION, "Publisher": "Teskel Studios",
                     "InstallLocation": location, "UninstallString": '"%s"' % uninstaller,
                     "QuietUninstallString": '"%s" /S' % uninstaller, "NoModify": "0x1", "NoRepair": "0x1"}
    for name, value in wanted_values.items():
        check(values.get(name) == value, "registry %s is %r, want %r" % (name, values.get(name), value))
    size = sum(len(data) for files in (expected.program, expected.bundle, expected.vst3_presets)
               for data in files.values()) + os.path.getsize(prefix.path(uninstaller))
    estimated = int(values.get("EstimatedSize", "0"), 16)
    check(abs(estimated - size / 1024) < 32, "EstimatedSize %d KiB for %.0f KiB" % (estimated, size / 1024))

    check(os.path.isfile(prefix.path(START_MENU_LINK)), "no Start-menu shortcut")
    check(os.path.isfile(prefix.path(SEQUENCES_LINK)), "no Start-menu shortcut to the sequences window")
    check(not os.path.exists(prefix.path(DESKTOP_LINK)), "a desktop shortcut, which is not chosen by default")
    check_version_resource(prefix.path(uninstaller), "the uninstaller")
    return values


def check_removed(prefix, location, kept=None):
    """Nothing of ours left anywhere we install to; the user's own files are."""
    kept = kept or {}
    left = set()
    for folder in {location, r"C:\Program Files\Teskel Studios", VST3_DIR}:
        left |= {folder + "\\" + name.replace("/", "\\") for name in tree(prefix.path(folder))}
    check(left == set(kept), "left behind: %s, want %s" % (sorted(left), sorted(kept)))
    for path, data in kept.items():
        check(open(prefix.path(path), "rb").read() == data, "%s changed" % path)
    if not kept:
        for folder in (location, r"C:\Program Files\Teskel Studios", VST3_DIR):
            check(not os.path.exists(prefix.path(folder)), "the folder %s is still there" % folder)
    for link in (START_MENU_LINK, SEQUENCES_LINK, DESKTOP_LINK):
        check(not os.path.exists(prefix.path(link)), "%s is still there" % link)
    check(prefix.registry(UNINSTALL_KEY) is None, "the uninstall key is still there")


def install(prefix, setup, folder=None):
    """A silent install; into a folder of the user's choosing as a user types
    it, /D= last and unquoted (a batch file keeps Wine from quoting it)."""
    started = time.monotonic()
    if folder is None:
        result = prefix.wine(setup, "/S")
    else:
        with open(prefix.path(r"C:\install.bat"), "w") as batch:
            batch.write('@"Z:%s" /S /D=%s\r\nexit /b %%errorlevel%%\r\n' % (setup.replace("/", "\\"), folder))
        result = prefix.wine("cmd", "/c", r"C:\install.bat")
    check(result.returncode == 0, "installer exit code %d: %s" % (result.returncode, result.stderr[-2000:]))
    print("installed into %s in %.0f s" % (folder or "the default folder", time.monotonic() - started))


def uninstall(prefix, command):
    """Runs an uninstall command as the registry gives it: a quoted program, then its arguments."""
    program, _, arguments = command[1:].partition('"')
    result = prefix.wine(program, *arguments.split())
    check(result.returncode == 0, "uninstaller exit code %d" % result.returncode)
    prefix.settle()


def run_program(session, prefix, settings_path, *args):
    """Starts the program (by path, or through its shortcut with "start"),
    waits for its window, closes it as a user does, and reads the settings
    file it writes. Returns its command line as Windows saw it."""
    app = session.start_app(*args)
    window = session.find_window("Orvantel", timeout=120)
    commands = running_program(prefix)
    check(len(commands) == 1, "running: %s" % commands)
    _, _, width, _ = session.geometry(window)
    session.click(window, width - 20, 16)
    # "start" returns once the shortcut has started the program: watch the program itself.
    wait_for("the program to exit", lambda: not running_program(prefix), timeout=120)
    check(app.wait(30) == 0, "%s: exit code %s" % (args[-1], app.returncode))
    check(os.path.isfile(settings_path), "no settings file at " + settings_path)
    with open(settings_path, "rb") as f:
        settings = f.read()
    check(all(b'name="%s"' % key.encode() in settings for key in KEY_ORDER), "settings: %s" % settings[:500])
    return commands[0], settings


def running_program(prefix):
    """The command lines of this prefix's running Orvantel.exe processes."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=%s\0" % prefix.root).encode() not in f.read():
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if "Orvantel.exe" in command:
            found.append(command)
    return found


def check_render_tool(prefix):
    """The installed render tool, run as a user runs it from the Command
    Prompt, renders an installed sequence (Windows line ends) from end to end."""
    output = r"C:\users\Public\gamma-burst.flac"
    result = prefix.wine(PROGRAM_DIR + r"\orvantel-render.exe", PROGRAM_DIR + r"\sequences\gamma-burst.toml",
                         "-o", output, "--rate", "8000", "--bits", "16")
    report = result.stdout.decode(errors="replace").strip()
    check(result.returncode == 0 and report.startswith("gamma-burst.flac: 10:00 of FLAC, 16-bit at 8000 Hz"),
          "the render tool (%d): %s %s" % (result.returncode, report, result.stderr.decode(errors="replace")[-2000:]))
    os.remove(prefix.path(output))
    print("installed render tool:", report)

    # A spoken cue: orvantel-speak.exe and espeak-ng's data as installed.
    sequence, output = r"C:\users\Public\spoken.toml", r"C:\users\Public\spoken.wav"
    with open(prefix.path(sequence), "w") as f:
        f.write('duration = "0:03"\n[start]\nmix = 0\n[[cue]]\nat = "0:01"\nkind = "speech"\ntext = "breathe out"\nlevel = -6\n')
    result = prefix.wine(PROGRAM_DIR + r"\orvantel-render.exe", sequence, "-o", output, "--bits", "16")
    report = result.stdout.decode(errors="replace").strip()
    peak = re.search(r"peak (-?[0-9.]+) dBFS", report)
    check(result.returncode == 0 and peak is not None and abs(float(peak.group(1)) + 6.0) < 0.1,
          "a spoken cue (%d): %s %s" % (result.returncode, report, result.stderr.decode(errors="replace")[-2000:]))
    for path in (sequence, output):
        os.remove(prefix.path(path))
    print("installed render tool, a spoken cue:", report)


def play_tool(render_tool):
    """orvantel-play.exe, built beside the render tool."""
    return os.path.join(os.path.dirname(os.path.dirname(render_tool)), "play", "orvantel-play.exe")


def speaker(render_tool):
    """orvantel-speak.exe, built beside the render tool."""
    return os.path.join(os.path.dirname(os.path.dirname(render_tool)), "speech", "orvantel-speak.exe")


def sequences_window(render_tool):
    """orvantel-sequences.exe, built beside the render tool."""
    return os.path.join(os.path.dirname(os.path.dirname(render_tool)), "sequences", "orvantel-sequences.exe")


def check_play_tool(prefix):
    """The installed play tool finds the system's audio device types, and
    names a device that is not there in one line."""
    listed = prefix.wine(PROGRAM_DIR + r"\orvantel-play.exe", "--list-devices")
    check(listed.returncode == 0, "orvantel-play --list-devices (%d): %s" % (listed.returncode, listed.stderr.decode(errors="replace")[-2000:]))
    missing = prefix.wine(PROGRAM_DIR + r"\orvantel-play.exe", PROGRAM_DIR + r"\sequences\sleep.toml", "--device", "nosuch")
    message = missing.stderr.decode(errors="replace").strip().splitlines()
    check(missing.returncode == 1 and message and message[-1] == 'orvantel-play: no audio output device named "nosuch" (see --list-devices)',
          "orvantel-play --device nosuch (%d): %s" % (missing.returncode, message[-3:]))
    print("installed play tool: devices %r" % listed.stdout.decode(errors="replace").strip().splitlines())


def check_vst3_in_host(session, prefix, sdk):
    """A minimal host, cross-built here, scans Common Files\\VST3, loads the
    module, lists its classes, creates the audio module and its controller,
    and reads the parameters through them."""
    probe = os.path.join(session.work, "vst3_probe.exe")
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++17", "-O1", "-municode", "-static", "-I" + sdk,
                    "-o", probe, os.path.join(HERE, "vst3_probe.cpp")], check=True, timeout=300)
    result = prefix.wine(probe, timeout=120)
    output = result.stdout.decode(errors="replace")
    print(output.strip())
    check(result.returncode == 0, "the probe failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    rows = [line.split("\t") for line in output.splitlines()]
    modules = [row[1] for row in rows if row[0] == "module"]
    check(modules == [VST3_DIR + r"\Orvantel.vst3\Contents\x86_64-win\Orvantel.vst3"], "modules found: %s" % modules)
    classes = [tuple(row[1:]) for row in rows if row[0] == "class"]
    check(("Audio Module Class", "Orvantel", "Fx", "Teskel Studios", VERSION) in classes, "classes: %s" % classes)
    parameters = [(row[1], row[2].strip(), row[3].strip()) for row in rows if row[0] == "parameter"]
    ours = [p for p in parameters if p[0] in {name for name, _, _ in PARAMETERS}]
    check(ours == PARAMETERS, "parameters (title, units, default): %s" % parameters)


def main():
    setup, portable, artefacts, render_tool, presets, vst3_presets, sdk = map(os.path.abspath, sys.argv[1:8])
    session = Session("wine", audio=False)
    ok = False
    try:
        expected = Expected(artefacts, render_tool, presets, vst3_presets, session.work)
        start_wine(session)
        prefix = Prefix(session)
        users = [p for p in glob.glob(os.path.join(prefix.root, "drive_c", "users", "*")) if not p.endswith("Public")]
        check(len(users) == 1, "users: %s" % users)
        settings_path = os.path.join(users[0], "AppData", "Roaming", "Orvantel", "Orvantel.settings")
        check_version_resource(setup, "the installer")

        # A silent install into Program Files.
        install(prefix, setup)
        values = check_installed(prefix, expected, PROGRAM_DIR)

        # The program from its Start-menu shortcut, as a user starts it: it
        # runs from where it was installed and saves its settings as before.
        command, settings = run_program(session, prefix, settings_path, "start", START_MENU_LINK)
        check(command == PROGRAM_DIR + r"\Orvantel.exe", "the shortcut started " + command)

        check_render_tool(prefix)
        check_play_tool(prefix)
        check_vst3_in_host(session, prefix, sdk)

        # An upgrade over a damaged, older-looking install, with the user's own
        # state files beside ours.
        with open(prefix.path(PROGRAM_DIR + r"\Orvantel.exe"), "wb") as f:
            f.write(b"an older version")
        os.remove(prefix.path(PROGRAM_DIR + r"\presets\Alpha.state"))
        with open(prefix.path(VST3_DIR + r"\Orvantel.vst3\Contents\x86_64-win\old.dll"), "wb") as f:
            f.write(b"from an older bundle")
        user_files = {PROGRAM_DIR + r"\presets\Mine.state": b"mine", PROGRAM_DIR + r"\sequences\mine.toml": b"mine",
                      VST3_PRESETS_DIR + r"\Mine.vstpreset": b"mine"}
        for path, data in user_files.items():
            with open(prefix.path(path), "wb") as f:
                f.write(data)
        install(prefix, setup)
        check_installed(prefix, expected, PROGRAM_DIR, user_files)

        # The silent uninstall the registry offers, with a desktop shortcut as
        # the optional component makes: only the user's files stay.
        os.makedirs(os.path.dirname(prefix.path(DESKTOP_LINK)), exist_ok=True)
        with open(prefix.path(START_MENU_LINK), "rb") as f, open(prefix.path(DESKTOP_LINK), "wb") as link:
            link.write(f.read())
        uninstall(prefix, values["QuietUninstallString"])
        check_removed(prefix, PROGRAM_DIR, kept=user_files)
        check(open(settings_path, "rb").read() == settings, "the settings file did not survive the uninstall")
        # The user clears away their files, and with them the folders they kept.
        shutil.rmtree(prefix.path(r"C:\Program Files\Teskel Studios"))
        shutil.rmtree(prefix.path(VST3_DIR))

        # A folder of the user's choosing (/D=, spaces and all), and its uninstall.
        custom = r"C:\Orvantel here"
        install(prefix, setup, custom)
        values = check_installed(prefix, expected, custom)
        uninstall(prefix, values["UninstallString"] + " /S")
        check_removed(prefix, custom)
        print("installed, upgraded and uninstalled; only the user's files stayed")

        # The zip: one folder, the same files, and its program runs from wherever it is unpacked.
        unpacked = os.path.join(session.work, "any folder")
        with zipfile.ZipFile(portable) as archive:
            archive.extractall(unpacked)
        check(os.listdir(unpacked) == ["Orvantel-%s-win64-portable" % VERSION], "zip top level: %s" % os.listdir(unpacked))
        folder = os.path.join(unpacked, os.listdir(unpacked)[0])
        wanted = dict(expected.program, **{"Orvantel.vst3/" + n: d for n, d in expected.bundle.items()},
                      **{"VST3 presets/" + n: d for n, d in expected.vst3_presets.items()})
        problem = differences(tree(folder), wanted)
        check(not problem, "the zip: " + problem)
        command, _ = run_program(session, prefix, settings_path, os.path.join(folder, "Orvantel.exe"))
        print("the portable program ran as", command)
        ok = True
    except (Failure, subprocess.SubprocessError) as failure:
        print("FAIL:", failure)
    finally:
        subprocess.run(["wineserver", "--kill"], env=session.env)
        session.close(keep_logs=not ok)
        if not ok:
            print("logs kept in", session.work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
