#!/usr/bin/env python3
"""A game's process state: game_state.exe runs its table of provider calls in
the default floating-point state on an aligned stack, then in a game's state
(x87 in single precision, exceptions unmasked) with every entry called on a
stack misaligned by 4, 8 or 12 bytes, and the timer thread in the same state
(VYR32_TIMER_FP_STATE). What DirectSound holds after each call, and what the
provider answers, must be the same bit for bit; no entry and no timer
callback may leave the control words changed; nothing may fault, also not
the caller's own x87 work on what a float getter answers (signalling NaNs and
denormals among the factors it answers). In a game's state with exceptions
unmasked, every float setter of a voice and of the listener given values
that are not finite (or a velocity that overflows per second), or denormal,
must trap nowhere, and the voice be heard where the finite values that follow put it.

    game_state.py --build build/win32 --session build/win32/e2e
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio import Recording  # noqa: E402
from audio_session import (finish_recording, program_errors, session_environment,  # noqa: E402
                           start_recorder, start_wine, wait_for)
from runner import Checks, registry, run_table  # noqa: E402

# x87 control word, MXCSR, the timer callbacks' misalignment. The inexact
# exception stays masked: unmasked, Wine's DirectSound itself raises it at
# the first call (see docs/reliability.md).
STATES = [
    ("single precision, every exception but inexact unmasked", "0x0060", "0x1000", 4),
    ("single precision, exceptions masked (as Direct3D leaves it)", "0x007F", "0x1F80", 12),
]
# A game's rounding (both units alike) and flushing (flush-to-zero and
# denormals-are-zero), exceptions unmasked as above or masked.
ROUNDINGS = [("nearest", 0), ("down", 1), ("up", 2), ("toward zero", 3)]
for rounding, rc in ROUNDINGS:
    for flushing, bits in (("", 0), (", FTZ and DAZ", 0x8040)):
        for masking, x87, mxcsr in (("unmasked", 0x0060, 0x1000), ("masked", 0x007F, 0x1F80)):
            if rc or bits:
                STATES.append((f"rounding {rounding}{flushing}, exceptions {masking}",
                               f"0x{x87 | rc << 10:04X}", f"0x{mxcsr | rc << 13 | bits:04X}",
                               4 + 4 * (len(STATES) % 3)))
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


# The game's state of the non-finite run: every exception but inexact
# unmasked, as a debug build runs.
GAME_X87, GAME_MXCSR = "0x0060", "0x1000"
SIDE_DB = 6.0  # how much louder the voice's side must be than the other


@enter
def non_finite(name, build, session, options):
    """A looping tone on the listener's left; every float setter of the voice
    and of the listener given NaNs, infinities and a velocity that overflows,
    with exceptions unmasked; then finite values that put the voice on the
    right: no trap, and the tone heard on the right."""
    checks = Checks()
    check = checks.check
    results = os.path.join(session, "results", "game_state")
    os.makedirs(results, exist_ok=True)
    environment = session_environment(session)
    state = f"{GAME_X87},{GAME_MXCSR}"
    environment["VYR32_TIMER_FP_STATE"] = f"{state},4"
    wav, out_path, err_path = (os.path.join(results, f"non-finite.{n}")
                               for n in ("wav", "out", "err"))
    recorder = start_recorder(wav, environment)
    if not check(recorder is not None, "the recorder started"):
        return checks
    try:
        with open(out_path, "w") as out, open(err_path, "w") as err:
            code = wait_for(start_wine(os.path.join(build, "game_state.exe"),
                                       ["--non-finite", state], environment, out, err,
                                       cwd=build), 60)
    finally:
        finish_recording(recorder)
    with open(out_path) as f:
        output = f.read()
    errors = program_errors(err_path)
    last = (output.strip().splitlines() or ["nothing"])[-1]
    check(code == 0, f"exit code {code} (expected 0: no trap, no fault); the last call: {last}"
          + (f"; {errors.strip()[:1200]}" if code != 0 else ""))
    lines = output.splitlines()
    tried = lines.index("right") - lines.index("left") - 1 if "right" in lines else 0
    check(tried == 14 * 7, f"every setter given every bad value ({tried} calls, expected 98)")
    recording = Recording(wav)
    sounds = recording.sounds()
    if check(len(sounds) == 1, f"one sound recorded (found {len(sounds)})"):
        start, end, _ = sounds[0]
        # The left second, and the right second and a half.
        left = recording.balance(start + 0.2, start + 0.9)
        right = recording.balance(end - 1.1, end - 0.2)
        check(left <= -SIDE_DB, f"heard on the left first: right minus left {left:.1f} dB")
        check(right >= SIDE_DB, f"then on the right, where the finite position puts it: right "
              f"minus left {right:.1f} dB")
    print(f"  (recording and output in {results})")
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, RUNS))
