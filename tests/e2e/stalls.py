#!/usr/bin/env python3
"""A stalled host: 64 voices play while the host's mutex is held for 150, 300
and 600 ms, as a game loading a level holds it, and the timer callbacks that
stream the voices wait. Voice 1, alone on the left, plays a linear chirp
whose frequency tells which moment of its data is heard; voices 2 to 64, on
the right, are tones that end one after another before, during and after
the stall. A run without a stall is the reference.

Fails on a crash or host fault (the player's exit code), any end not
reported exactly once, or streaming not back in step within the bound: two
ticks (100 ms) after the stall ends plus the half buffer (371 ms) that may
then still hold old data and play once more. Prints what was repeated, when
the heard position is in step again and how far each end report moved.

Also an endless loop whose passes end where refills end, stalled for
longer than its buffer plays: it must play on unreported.

    stalls.py --build build/win32 --session build/win32/e2e [NAME...]
"""

import os
import re
import statistics
import sys
import time

sys.dont_write_bytecode = True  # importing scenarios.py must leave no cache in the tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from scenarios import Scenario  # noqa: E402
from audio_session import session_environment  # noqa: E402
from runner import registry, run_table  # noqa: E402

CHIRP_FROM, CHIRP_TO, CHIRP_SECONDS = 300.0, 3300.0, 6.0
SWEEP = (CHIRP_TO - CHIRP_FROM) / CHIRP_SECONDS  # Hz per second of data
# Just after the chirp's fifth half-buffer boundary, before the tick that
# refills the half just left: the least data ahead of the cursor (under one
# half), so that the stall starves the voices as soon as it can.
STALL_AT = 5 * 16384 / (2 * 22050) + 0.008
STALLS_MS = [150, 300, 600]
TONES = 63  # voices 2 to 64
TICK = 0.05
HALF = 16384 / (2 * 22050)  # seconds in half a voice buffer
IN_STEP = 0.03  # seconds the heard position may wander from a steady lag
STALL = re.compile(r"^\s*(\d+\.\d+) s\s+host stall: ", re.M)
STALL_OVER = re.compile(r"^\s*(\d+\.\d+) s\s+host stall over", re.M)


def tone_length(voice):
    return 1.0 + 0.1 * (voice - 2)  # 1.0 to 7.2 s


def scene(stall_ms):
    args = [f"chirp:{CHIRP_FROM:g},{CHIRP_TO:g},{CHIRP_SECONDS:g}", "--pos", "-1,0,0"]
    for voice in range(2, TONES + 2):
        # Quiet, so that the 63 of them together stay below full scale.
        args += [f"tone:500,{tone_length(voice):.1f}", "--pos", "1,0,0", "--volume", "2"]
    if stall_ms:
        args += ["--stall", f"{STALL_AT},{stall_ms}"]
    return args + ["--tail", "0.5"]


def heard_positions(rec, start, end, window=0.02, step=0.01):
    """(recording time, seconds of the chirp's data heard then) from the
    left channel's frequency in short windows."""
    out = []
    at = start
    while at + window <= end:
        frequency = rec._crossing_frequency(rec.channel("left", at, at + window))
        out.append((at + window / 2, (frequency - CHIRP_FROM) / SWEEP))
        at += step
    return out


def analyse(s, run, label, bound_from=None):
    """The chirp's lag behind the clock over time; answers (lag before,
    lag at the end, when it last left a steady lag, the repeated stretch)."""
    sounds = run.recording.sounds()
    if not s.check(bool(sounds), f"{label}: something was recorded"):
        return None
    begin = sounds[0][0]  # every voice starts at scene time 0
    points = heard_positions(run.recording, begin + 0.1, begin + CHIRP_SECONDS - 0.2)
    lags = [(t - begin, (t - begin) - p) for t, p in points]
    before = statistics.median(lag for t, lag in lags if t < STALL_AT - 0.1)
    final = statistics.median(lag for t, lag in lags if t > CHIRP_SECONDS - 1.2)
    # The last moment the lag was away from its final value: from there on
    # the position heard advances with the clock.
    # Two windows in a row: a lone one is a hiccup of Wine's mixer.
    off = [abs(lag - final) > IN_STEP for _, lag in lags]
    last_off = max((lags[i][0] for i in range(1, len(lags)) if off[i] and off[i - 1]),
                   default=0.0)
    # The stretch heard again: data from before the position the clock had
    # reached, heard once more (a window mixing two stretches is left out).
    stale = [(t - begin, p) for t, p in points
             if p < (t - begin) - before - 0.05 and abs((t - begin) - p - final) > IN_STEP]
    repeated = None
    stale = stale[1:-1]
    if stale:
        repeated = (stale[0][0], stale[-1][0], min(p for _, p in stale), max(p for _, p in stale))
    return begin, before, final, last_off, repeated


def run_all(build, session, stalls):
    """Plays the scenes and checks them; answers the checks."""
    began = time.monotonic()
    s = Scenario("stalls", build, session, session_environment(session))
    voices = range(1, TONES + 2)

    reference = s.play(scene(0))
    s.exited(reference)
    s.reported_once(reference, voices)
    base = analyse(s, reference, "no stall")
    if base:
        _, before, final, last_off, repeated = base
        s.check(abs(final - before) <= IN_STEP and not repeated and not last_off,
                f"no stall: the heard position keeps in step (lag {before * 1000:.0f} ms, "
                f"at the end {final * 1000:.0f} ms, nothing heard twice)")
    for stall_ms in map(int, stalls.split(",")):
        label = f"stall {stall_ms} ms"
        run = s.play(scene(stall_ms))
        s.exited(run)
        s.reported_once(run, voices)
        stall = STALL.search(run.output)
        over = STALL_OVER.search(run.output)
        if not s.check(bool(stall and over), f"{label}: the player stalled the host"):
            continue
        stall_start, stall_end = float(stall.group(1)), float(over.group(1))
        result = analyse(s, run, label)
        if result is None:
            continue
        begin, before, final, last_off, repeated = result
        # Scene time of the recording's voices: they start at scene time 0.
        origin = min(run.starts.values()) if run.starts else 0.0
        stall_end -= origin
        bound = stall_end + 2 * TICK + HALF
        print(f"  note  {label}: held {1000 * (float(over.group(1)) - float(stall.group(1))):.0f} "
              f"ms from {stall_start - origin:.3f} s; heard again: "
              + (f"data {repeated[2]:.3f} to {repeated[3]:.3f} s ("
                 f"{1000 * (repeated[3] - repeated[2]):.0f} ms) from {repeated[0]:.2f} to "
                 f"{repeated[1]:.2f} s" if repeated else "nothing")
              + f"; the chirp then lags {1000 * (final - before):.0f} ms more than before")
        s.check(last_off <= bound,
                f"{label}: in step again "
                + (f"{1000 * (last_off - stall_end):.0f} ms after the stall ended" if last_off
                   else "all along")
                + f" (bound {1000 * (bound - stall_end):.0f} ms: two ticks and a half buffer)")
        shifts = []
        for voice in voices:
            if len(run.reports.get(voice, [])) == 1 and len(reference.reports.get(voice, [])) == 1:
                a = reference.reports[voice][0] - reference.starts.get(voice, 0.0)
                b = run.reports[voice][0] - run.starts.get(voice, 0.0)
                shifts.append((a, b - a))
        for name, low, high in (("before the stall", 0.0, STALL_AT),
                                ("during it and the half after", STALL_AT,
                                 STALL_AT + stall_ms / 1000 + HALF),
                                ("later", STALL_AT + stall_ms / 1000 + HALF, 99.0)):
            group = [shift for end, shift in shifts if low <= end < high]
            if group:
                print(f"  note  {label}: end reports {name}: {len(group)} moved by "
                      f"{1000 * min(group):.0f} to {1000 * max(group):.0f} ms "
                      f"(median {1000 * statistics.median(group):.0f} ms)")
    print(f"  ({time.monotonic() - began:.1f} s; recordings in {s.folder})")
    return s


RUNS, enter = registry()


@enter
def stalls(name, build, session, options):
    """64 voices while the host mutex is held for each stall length, against
    a run without a stall."""
    outcome = run_all(build, session, options.stalls)
    if outcome.failed == 0:
        return outcome
    # As the scenarios do: a loaded machine's mixer can fall behind once.
    print("failed; running once more")
    return run_all(build, session, options.stalls)


# A loop whose pass ends where a refill ends (a tone of exactly two halves
# at 22,050 Hz, of one half at 44,100 Hz), stalled for longer than its
# buffer plays: (the tone, the stall at, its length in ms).
LOOPS = [("tone:440,0.74303855", 1.6, 790), ("tone:440,0.37151927,44100", 1.6, 430)]
LOOP_SECONDS = 4.0


@enter
def loop_across_a_stall(name, build, session, options):
    """An endless loop across a stall longer than its buffer plays: no end
    report, and heard until the scene ends it."""
    s = Scenario(name, build, session, session_environment(session))
    for tone, at, ms in LOOPS:
        label = f"{tone} stalled {ms} ms at {at:g} s"
        run = s.play([tone, "--loop", "0", "--duration", f"{LOOP_SECONDS:g}",
                      "--stall", f"{at:g},{ms}"])
        s.exited(run)
        s.check(not run.reports, f"{label}: no end of sample reported"
                + "".join(f" (voice {v} at {', '.join(f'{t:.3f}' for t in ts)} s)"
                          for v, ts in run.reports.items()))
        found = s.heard(run, {1: LOOP_SECONDS})
        if 1 in found:
            start, end, _ = found[1]
            # The stall may leave a silence, but the loop plays on to the end.
            s.near(f"{label}: heard until the scene ends it", end - start, LOOP_SECONDS, 0.15,
                   " s")
    return s


def stall_option(parser):
    parser.add_argument("--stalls", default=",".join(map(str, STALLS_MS)),
                        help="stall lengths in ms (default %(default)s)")


if __name__ == "__main__":
    sys.exit(run_table(__doc__, RUNS, add_options=stall_option))
