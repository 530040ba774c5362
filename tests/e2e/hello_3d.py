#!/usr/bin/env python3
"""End-to-end check of the integrator's example: hello_3d.exe plays through
the stand-in host and Wine's DirectSound into the audio session's null sink,
which is recorded. Its tone must be heard once, for its half second, on the
listener's left; the program must print one end report and exit 0.

Run inside the session's environment, which provides Wine and PulseAudio:

    audio-session.sh run SESSION hello_3d.py --build build/win32 --session SESSION
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio import Recording  # noqa: E402
from audio_session import (finish_recording, program_errors, start_recorder,  # noqa: E402
                           start_wine, wait_for)
from runner import Checks, registry, run_table  # noqa: E402

TONE_SECONDS = 0.5
TONE_HZ = 440.0


def record_run(build, results, program="hello_3d.exe", timeout=60):
    """Runs an example (from the build folder) while recording the sink;
    answers the exit code, what it printed and the recording."""
    os.makedirs(results, exist_ok=True)
    wav, out_path, err_path = (os.path.join(results, n) for n in ("run.wav", "run.out", "run.err"))
    recorder = start_recorder(wav)
    if recorder is None:
        return "no recorder", "the recorder did not start", Recording(wav)
    try:
        with open(out_path, "w") as out, open(err_path, "w") as err:
            code = wait_for(start_wine(os.path.join(build, program), [], None, out, err,
                                       cwd=build), timeout)
    finally:
        finish_recording(recorder)
    with open(out_path) as f:
        output = f.read()
    return code, output + program_errors(err_path), Recording(wav)


def example_run(name, session, build, program):
    """Runs an example as record_run does, into the session's results for
    name, and checks that it exited 0. Answers the checks, what it printed
    and the recording."""
    results = os.path.join(session, "results", name)
    code, output, recording = record_run(build, results, program)
    print(f"  (recording and output in {results})")
    checks = Checks()
    if not checks.check(code == 0, f"exit code {code} (expected 0)"):
        print(output)
    return checks, output, recording


EXAMPLES, enter = registry()


@enter
def hello_3d(name, build, session, options):
    """The integrator's example: one tone, on the left, its end reported once."""
    return tone_heard_once(name, build, session, "hello_3d")


@enter
def plain_c(name, build, session, options):
    """The same program in C99, through a table of plain pointers."""
    return tone_heard_once(name, build, session, "plain_c")


def tone_heard_once(name, build, session, program):
    """The program's tone is heard once, whole, on the left, and the program
    prints one end report."""
    checks, output, recording = example_run(name, session, build, program + ".exe")
    check = checks.check

    reports = len(re.findall(rf"^{program}: end of sample reported", output, re.M))
    check(reports == 1, f"end reports printed: {reports} (expected exactly 1)")
    sounds = recording.sounds()
    if check(len(sounds) == 1, f"one sound recorded (found {len(sounds)})"):
        start, end, _ = sounds[0]
        # Tight enough to notice the device's last tens of milliseconds cut off.
        check(abs(end - start - TONE_SECONDS) <= 0.03,
              f"heard for {end - start:.3f} s (expected {TONE_SECONDS} ± 0.03 s)")
        middle = (start + 0.1, end - 0.1)
        left, right = recording.level(*middle, "left"), recording.level(*middle, "right")
        check(left - right >= 15.0,
              f"on the left: left {left:.1f} dB, right {right:.1f} dB (expected 15 dB apart)")
        pitch = recording.frequency(*middle, "left")
        check(abs(pitch - TONE_HZ) <= 2.0, f"pitch {pitch:.1f} Hz (expected {TONE_HZ} ± 2 Hz)")
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, EXAMPLES, what="example"))
