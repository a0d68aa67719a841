"""The LV2 build in jalv, Debian's LV2 host for JACK: it loads, runs on a real
JACK server, and plays the default tones over the input.

    jalv_e2e.py <LV2 folder> <plugin URI>
"""

import os
import signal
import sys

from harness import Session, amplitude_at, check, check_tones, listen


def main():
    folder, uri = sys.argv[1], sys.argv[2]
    os.environ["LV2_PATH"] = folder
    session = Session("jalv", display=False)
    session.env["LV2_PATH"] = folder
    passed = False
    try:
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
