"""The LV2 build in jalv, Debian's LV2 host for JACK: it loads, runs on a real
JACK server, and plays the default tones over the input. With --presets, each
LV2 preset is loaded by jalv at start (-l with the preset's file, as its
user does), and the tones it then plays are those of the preset's state file.

    jalv_e2e.py <LV2 folder> <plugin URI> [--presets <state presets folder>]
"""

import glob
import os
import signal
import sys
import xml.etree.ElementTree as ET

from harness import Session, amplitude_at, check, check_tones, listen


def preset_values(state_file):
    with open(state_file, "rb") as f:
        blob = f.read()
    root = ET.fromstring(blob[8:-1])
    return {entry.get("id"): float(entry.get("value")) for entry in root}


def check_presets(session, folder, uri, states):
    files = sorted(glob.glob(os.path.join(states, "*.state")))
    check(len(files) >= 5, "presets in " + states)
    for state_file in files:
        name = os.path.splitext(os.path.basename(state_file))[0]
        values = preset_values(state_file)
        preset = os.path.join(folder, "Orvantel-presets.lv2", name + ".ttl")
        host = session.start_app("-n", "orvjalv", "-x", "-l", preset, uri, console=True)
        session.client.connect("orvjalv", "audio_in_%d", "audio_out_%d")
        session.client.amplitude = 0.25
        carrier, beat = values["carrier"], values["beat"]
        level = 10 ** (values["tone"] / 20) * values["mix"] / 100

        def tones(recording):
            check_tones(recording, carrier - beat / 2, carrier + beat / 2, level, "jalv preset " + name)

        listen(session, tones, 1.0)
        print("preset %s: %.1f Hz left, %.1f Hz right" % (name, carrier - beat / 2, carrier + beat / 2))
        host.send_signal(signal.SIGINT)
        host.wait(20)


def main():
    folder, uri = sys.argv[1], sys.argv[2]
    states = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--presets" else None
    os.environ["LV2_PATH"] = folder
    session = Session("jalv", display=False)
    session.env["LV2_PATH"] = folder
    passed = False
    try:
        if states:
            check_presets(session, folder, uri, states)
            passed = True
            print("jalv presets: passed")
            return 0
        host = session.start_app("-n", "orvjalv", "-x", uri, console=True)
        session.client.connect("orvjalv", "audio_in_%d", "audio_out_%d")
        session.client.amplitude = 0.25
        def tones_and_input(recording):
            check_tones(recording, 216.0, 224.0, 10 ** (-24 / 20), "jalv")
            for channel in (0, 1):
                through = amplitude_at(recording[channel].astype(float), 1000.0)
                check(abs(through - 0.25) < 0.004, "input through channel %d: %.4f" % (channel, through))

        listen(session, tones_and_input, 1.0)
        host.send_signal(signal.SIGINT)
        host.wait(20)
        passed = True
        print("jalv: passed")
        return 0
    except Exception as failure:
        print("jalv: FAILED: %s (logs in %s)" % (failure, session.work))
        return 1
    finally:
        session.close(keep_logs=not passed)


if __name__ == "__main__":
    sys.exit(main())
