#!/usr/bin/env python3
"""The session script's record command on a busy machine: a short program
(plain_c.exe, half a second of tone) recorded ten times while every
processor is kept busy. Each recording must hold the whole tone, with the
sink's silence before and after it: a recorder that was not yet listening
when the program started, or was stopped before the end reached it, cuts
the tone or loses it.

    record_under_load.py --build build/win32 --session build/win32/e2e
"""

import multiprocessing
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from audio import Recording  # noqa: E402
from runner import Checks, registry, run_table  # noqa: E402

SESSION_SCRIPT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "audio-session.sh")
RUNS = 10
TONE_SECONDS = 0.5
EDGE_SECONDS = 0.1  # of silence at least before and after the tone

CASES, enter = registry()


def busy():
    while True:
        pass


@enter
def record_under_load(name, build, session, options):
    """Ten recordings of a short program, every processor busy: each whole."""
    checks = Checks()
    results = os.path.join(session, "results", name)
    os.makedirs(results, exist_ok=True)
    load = [multiprocessing.Process(target=busy, daemon=True) for _ in range(os.cpu_count() or 4)]
    for process in load:
        process.start()
    try:
        for run in range(RUNS):
            wav = os.path.join(results, f"run{run}.wav")
            done = subprocess.run([SESSION_SCRIPT, "record", session, wav, "plain_c.exe"],
                                  cwd=build, capture_output=True, text=True, timeout=120)
            if not checks.check(done.returncode == 0, f"run {run}: exit code {done.returncode}"):
                print(done.stdout + done.stderr)
                continue
            recording = Recording(wav)
            sounds = recording.sounds()
            if not checks.check(len(sounds) == 1, f"run {run}: one sound (found {len(sounds)})"):
                continue
            start, end, _ = sounds[0]
            checks.check(
                abs(end - start - TONE_SECONDS) <= 0.03 and start >= EDGE_SECONDS
                and recording.seconds - end >= EDGE_SECONDS,
                f"run {run}: the tone whole, {end - start:.3f} s from {start:.3f} s, and "
                f"{recording.seconds - end:.3f} s of silence after it")
    finally:
        for process in load:
            process.kill()
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, CASES))
