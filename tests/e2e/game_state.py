#!/usr/bin/env python3
"""A game's process state: game_state.exe runs its table of provider calls in
the default floating-point state on an aligned stack, then in a game's state
(x87 in single precision, exceptions unmasked) with every entry called on a
stack misaligned by 4, 8 or 12 bytes, and the timer thread in the same state
(VYR32_TIMER_FP_STATE). What DirectSound holds after each call, and what the
provider answers, must be the same bit for bit; no entry and no timer
callback may leave the control words changed; nothing may fault, also not
the caller's own x87 work on what a float getter answers (signalling NaNs and
denormals among the factors it answers).

    game_state.py --build build/win32 --session build/win32/e2e
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio_session import program_errors, session_environment, start_wine, wait_for  # noqa: E402
from runner import Checks, registry, run_table  # noqa: E402

# x87 control word, MXCSR, the timer callbacks' misalignment. The inexact
# exception stays masked: unmasked, Wine's DirectSound itself raises it at
# the first call (see docs/reliability.md).
STATES = [
    ("single precision, every exception but inexact unmasked", "0x0060", "0x1000", 4),
    ("single precision, exceptions masked (as Direct3D leaves it)", "0x007F", "0x1F80", 12),
]
ESP_LINE = re.compile(r"^calls (\d+); ESP mod 16:((?: \d+: \d+)+)$", re.M)


def run(build, results, environment, tag, args, extra=None):
    out_path, err_path = (os.path.join(results, f"{tag}.{n}") for n in ("out", "err"))
    with open(out_path, "w") as out, open(err_path, "w") as err:
        code = wait_for(start_wine(os.path.join(build, "game_state.exe"), args,
                                   dict(environment, **(extra or {})), out, err, cwd=build), 60)
    with open(out_path) as f:
        output = f.read()
    return code, output, program_errors(err_path)


RUNS, enter = registry()


@enter
def game_state(name, build, session, options):
    """The table of calls in the default state, then in each game's state on
    misaligned stacks, read back bit for bit."""
    checks = Checks()
    check = checks.check
    results = os.path.join(session, "results", "game_state")
    os.makedirs(results, exist_ok=True)
    environment = session_environment(session)
    environment.pop("VYR32_TIMER_FP_STATE", None)
    began = time.monotonic()

    code, reference, errors = run(build, results, environment, "default", [])
    if not check(code == 0, f"default state: exit code {code}" + (f"; {errors.strip()[:600]}"
                                                                  if code != 0 else "")):
        return checks
    lines = reference.splitlines()[:-1]
    check(len(lines) > 1000, f"default state: {len(lines)} read-backs")
    for name, x87, mxcsr, misalign in STATES:
        print(f"{name}: x87 {x87}, MXCSR {mxcsr}, timer callbacks misaligned by {misalign}")
        code, output, errors = run(build, results, environment, f"x87-{x87}",
                                   ["--state", f"{x87},{mxcsr}"],
                                   {"VYR32_TIMER_FP_STATE": f"{x87},{mxcsr},{misalign}"})
        check(code == 0, f"exit code {code} (expected 0: no fault, no control word changed)"
              + (f"; {errors.strip()[:1200]}" if code != 0 else ""))
        seen = output.splitlines()
        esp = ESP_LINE.search(output)
        counts = dict(map(int, pair.split(": ")) for pair in
                      re.findall(r"\d+: \d+", esp.group(2))) if esp else {}
        check(sorted(counts) == [4, 8, 12] and min(counts.values()) > 1000,
              f"entries called with ESP 4, 8 and 12 past 16 ({counts})")
        differing = [(a, b) for a, b in zip(lines, seen[:-1]) if a != b]
        check(len(seen) - 1 == len(lines) and not differing,
              f"the same {len(lines)} read-backs bit for bit ({len(differing)} differ"
              + (f"; first:\n    {differing[0][0]}\n    {differing[0][1]}" if differing else "")
              + ")")
    print(f"  ({time.monotonic() - began:.1f} s; output in {results})")
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, RUNS))
