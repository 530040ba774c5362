#!/usr/bin/env python3
"""End-to-end check of the looping-ambience example: looping_ambience.exe
plays one sound of a 0.2 s start-up (300 Hz), a 0.5 s running part (500 Hz)
looped for ever, and a 0.4 s wind-down (800 Hz); after 2 s it sets the loop
count to 1. Heard in the recording: the start-up once, the running part a
whole number of times (4 to 6: the pass in progress when the count changed,
up to one buffer ahead of what was heard, is the last), the wind-down once,
then silence; one sound without a gap. The program reports one end and
exits 0.

Run inside the session's environment, which provides Wine and PulseAudio:

    audio-session.sh run SESSION looping_ambience.py --build build/win32 --session SESSION
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from hello_3d import example_run  # noqa: E402
from runner import registry, run_table  # noqa: E402

PARTS = ((300.0, 0.2), (500.0, 0.5), (800.0, 0.4))  # start-up, running (looped), wind-down
STEP = 0.025  # seconds per window of the part analysis
REPORT = re.compile(r"^looping_ambience: end of sample reported", re.M)


def parts_heard(recording, start, end):
    """The tones in the order heard, each with its length: [(hz, seconds)],
    from which of the three tones is strongest in each window."""
    tones = [hz for hz, _ in PARTS]
    out = []
    at = start
    while at + STEP <= end + 1e-9:
        amplitudes = recording.tone_amplitudes(at, at + STEP, tones)
        strongest = tones[max(range(len(tones)), key=lambda i: amplitudes[i])]
        if out and out[-1][0] == strongest:
            out[-1][1] += STEP
        else:
            out.append([strongest, STEP])
        at += STEP
    return [(hz, round(seconds, 3)) for hz, seconds in out]


EXAMPLES, enter = registry()


@enter
def looping_ambience(name, build, session, options):
    """An ambience whose loop its loop count ends."""
    checks, output, recording = example_run(name, session, build, "looping_ambience.exe")
    check = checks.check

    reports = len(REPORT.findall(output))
    check(reports == 1, f"end reports printed: {reports} (expected exactly 1)")
    check("1 end report, status done" in output,
          "half a second after the report, still one report and the voice done")
    sounds = recording.sounds()
    if check(len(sounds) == 1, f"one sound recorded, without a gap (found {len(sounds)})"):
        start, end, _ = sounds[0]
        heard = parts_heard(recording, start, end)
        order = [hz for hz, _ in heard]
        if check(order == [hz for hz, _ in PARTS],
                 f"start-up, running part, wind-down, each once in that order (heard {heard})"):
            (_, startup), (_, running), (_, wind_down) = heard
            check(abs(startup - PARTS[0][1]) <= 0.06,
                  f"start-up heard for {startup:.3f} s (expected {PARTS[0][1]} ± 0.06 s)")
            passes = running / PARTS[1][1]
            check(abs(passes - round(passes)) <= 0.16 and 4 <= round(passes) <= 6,
                  f"running part heard for {running:.3f} s, {passes:.2f} passes "
                  f"(expected a whole number, 4 to 6)")
            check(abs(wind_down - PARTS[2][1]) <= 0.06,
                  f"wind-down heard for {wind_down:.3f} s (expected {PARTS[2][1]} ± 0.06 s)")
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, EXAMPLES, what="example"))
