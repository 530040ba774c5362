#!/usr/bin/env python3
"""How long an audition takes in the session player/play.py keeps: from the
command to the first sound (the first voice's start line, which the player
prints as it starts the voice) and to the finished file, for a first run
that starts the session and for the runs after it.

    tools/audition-time.py [RUNS]     (default 5 runs after the first)

The kept session is stopped first and at the end.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAY = os.path.join(ROOT, "player", "play.py")
SCENE = ["tone:440,0.3"]


def audition(output):
    """Seconds to the first voice's start, and to the end of the run."""
    began = time.monotonic()
    run = subprocess.Popen([sys.executable, PLAY, "--output", output] + SCENE,
                           stdout=subprocess.PIPE, text=True)
    first = None
    for line in run.stdout:
        if first is None and "voice 1 starts" in line:
            first = time.monotonic() - began
    if run.wait() != 0 or first is None:
        sys.exit(f"audition-time: play.py failed (exit {run.returncode})")
    return first, time.monotonic() - began


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    subprocess.run([sys.executable, PLAY, "--stop-session"], stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "take.wav")
        try:
            first = audition(output)
            later = [audition(output) for _ in range(runs)]
        finally:
            subprocess.run([sys.executable, PLAY, "--stop-session"], stdout=subprocess.DEVNULL)
    print(f"scene: {' '.join(SCENE)}")
    print(f"first run (starts the session): first sound {first[0]:.2f} s, "
          f"file finished {first[1]:.2f} s")
    print(f"{runs} runs after it, median: first sound "
          f"{statistics.median(t for t, _ in later):.2f} s "
          f"(at most {max(t for t, _ in later):.2f} s), file finished "
          f"{statistics.median(t for _, t in later):.2f} s")


if __name__ == "__main__":
    main()
