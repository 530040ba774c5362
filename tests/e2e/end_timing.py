#!/usr/bin/env python3
"""The end report against what is heard: each play's end report, on the
scene's clock, against the last sample of it heard in the recording.

    end_timing.py --list
    end_timing.py --build build/win32 --session build/win32/e2e [--repeat N] GROUP...

Each group is one run of player/play.py --output, whose recording has the
scene's time 0 at its time 0: the cue before the scene went through the same
provider, DirectSound and sink as the voices and was timed from its start
call, so the output's latency is measured once per run and is already taken
off. What remains is checked on the voices themselves: each is heard from
within a few milliseconds of its start line.

The plays of a group overlap, each at a tone of its own, on a grid of 100 Hz
that a 20 ms window splits cleanly; a play's end is where its band's
envelope falls to half. A report may come up to one tick (50 ms) after the
last sample is heard, the streaming timer's period; the test fails a report
more than 100 ms late, or more than 50 ms early: a report can be early only
by the estimate being short, never by the tick, and a game that reuses the
voice on its report cuts off what is still to be heard.

With --repeat the groups run N times, each run's plays later by another
N-th of a tick, so that a row's ends meet the tick at every phase; the rows'
medians and worst cases are printed over all runs.
"""

import cmath
import itertools
import json
import math
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from audio import Recording  # noqa: E402
from runner import Checks, missing_reports, run_table  # noqa: E402

TICK = 0.050  # the streaming timer's period
LATE_LIMIT = 0.100
EARLY_LIMIT = -0.050
ALIGNMENT_LIMIT = 0.020  # the median start of a run's voices against their start lines
WINDOW = 882  # samples of 44100 Hz: 20 ms, whole periods of every tone on the grid
FADE = 0.005  # the generated tones fade in and out over this much of their data
GAP = 0.263  # seconds between the ends of a group's plays: each at another phase of the tick
BEFORE = 1.0  # seconds before an expected end that its band is looked at
AFTER = 0.6  # and after
GUARD = BEFORE + AFTER  # a tone is used again only this long after a play of it ends
TONES = range(300, 3600, 100)  # below half of the lowest rate played


class Play:
    """One voice of a group, played once or, with again, twice on its handle."""

    def __init__(self, row, rate, bits, seconds, loop=None, rate_change=None, again=False,
                 volume=24):
        self.row = row
        self.rate = rate
        self.bits = bits
        self.seconds = round(seconds * rate) / rate  # the whole samples generated
        self.loop = loop  # (count, block start, block end) in seconds of the data
        self.rate_change = rate_change  # (seconds after the start, new rate)
        self.again = again
        self.volume = volume
        self.start = 0.0
        self.tone = 0  # heard at its end
        self.data_tone = 0  # in the data

    def heard(self):
        """Seconds from a start to the last sample heard."""
        if self.loop:
            count, a, b = self.loop
            return b + (count - 2) * (b - a) + (self.seconds - a)
        if self.rate_change:
            after, rate = self.rate_change
            return after + (self.seconds - after) * self.rate / rate
        return self.seconds

    def span(self):
        return 2 * self.heard() + self.pause() if self.again else self.heard()

    def pause(self):
        return BEFORE  # so that the first play's envelope ends before the second starts

    def pitch_ratio(self):
        return self.rate_change[1] / self.rate if self.rate_change else 1.0

    def arguments(self, later):
        start = self.start + later
        args = [f"tone:{self.data_tone},{self.seconds:.6f},{self.rate},{self.bits}",
                "--at", f"{start:.4f}", "--volume", str(self.volume)]
        if self.loop:
            count, a, b = self.loop
            args += ["--loop", str(count), "--loop-block", f"{a},{b}"]
        if self.rate_change:
            after, rate = self.rate_change
            args += ["--rate-at", f"{start + after:.4f},{rate}"]
        if self.again:
            args += ["--again-at", f"{start + self.heard() + self.pause():.4f}"]
        return args


def schedule(plays):
    """Starts the plays so that their ends follow each other GAP apart, the
    shortest first, and gives each a tone no other play uses near it."""
    plays.sort(key=lambda p: p.span())
    end = 0.0
    for play in plays:
        end = max(end + GAP, 0.1 + play.span())
        play.start = end - play.span()
    taken = []  # (tone, from, to)
    for play in plays:
        low, high = play.start - GUARD, play.start + play.span() + GUARD
        for tone in TONES:
            data_tone = tone / play.pitch_ratio()
            if data_tone != int(data_tone) or int(data_tone) % 100 or data_tone not in TONES:
                continue
            wanted = {tone, int(data_tone)}
            if any(t in wanted and a < high and low < b for t, a, b in taken):
                continue
            play.tone, play.data_tone = tone, int(data_tone)
            taken += [(t, low, high) for t in wanted]
            break
        else:
            raise RuntimeError(f"no tone free for {play.row}")
    return plays


# ---- the groups --------------------------------------------------------------

RATES = (8000, 11025, 22050, 44100, 48000, 96000)


def formats():
    """Every rate at both widths for 0.3 s and 2 s; every duration at 22050 Hz
    16-bit; 0.05 s and 10 s at the ends of the range of rates."""
    plays = [Play(f"{rate} Hz {bits}-bit, {seconds} s", rate, bits, seconds)
             for rate in RATES for bits in (8, 16) for seconds in (0.3, 2)]
    plays += [Play(f"{rate} Hz {bits}-bit, {seconds} s", rate, bits, seconds)
              for rate, bits, seconds in ((22050, 16, 0.05), (8000, 8, 0.05), (96000, 16, 0.05),
                                          (22050, 16, 10), (8000, 8, 10), (44100, 16, 10),
                                          (96000, 16, 10))]
    return schedule(plays)


def passes():
    """Three passes with a loop block, and a voice that played before started
    once more on its handle (its second play's end is the row's)."""
    return schedule([
        Play("22050 Hz 16-bit, 1 s, 3 passes, block 0.25-0.75 s", 22050, 16, 1,
             loop=(3, 0.25, 0.75)),
        Play("11025 Hz 8-bit, 1 s, 3 passes, block 0.25-0.75 s", 11025, 8, 1,
             loop=(3, 0.25, 0.75)),
        Play("22050 Hz 16-bit, 0.3 s, started again", 22050, 16, 0.3, again=True),
        Play("44100 Hz 8-bit, 2 s, started again", 44100, 8, 2, again=True),
    ])


def rate_change():
    """The playback rate changed while the voice plays, up and down."""
    return schedule([
        Play("22050 Hz 16-bit, 2 s, rate doubled after 0.8 s", 22050, 16, 2,
             rate_change=(0.8, 44100)),
        Play("22050 Hz 16-bit, 2 s, rate halved after 0.8 s", 22050, 16, 2,
             rate_change=(0.8, 11025)),
        Play("11025 Hz 8-bit, 2 s, rate doubled after 1.3 s", 11025, 8, 2,
             rate_change=(1.3, 22050)),
    ])


def voices64():
    """64 voices started at once, at 44100 Hz so that Wine's mixer need not
    resample them, ending 60 ms apart."""
    plays = []
    for k in range(64):
        play = Play("64 voices at once, 44100 Hz 16-bit, 2 to 5.8 s", 44100, 16,
                    2.0 + 0.06 * k, volume=12)
        play.start = 0.1
        play.tone = play.data_tone = 300 + 100 * k
        plays.append(play)
    return plays


GROUPS = {"formats": formats, "passes": passes, "rate_change": rate_change,
          "voices64": voices64}


# ---- measuring ----------------------------------------------------------------


class Bands:
    """The envelope of one tone in the recording: the amplitude (of full
    scale) of its band over the WINDOW samples before each sample."""

    def __init__(self, recording):
        self.rate = recording.rate
        self.mix = [(a + b) / 65536.0 for a, b in zip(recording.left, recording.right)]

    def envelope(self, tone, start, end):
        """(first sample, amplitudes) from start to end seconds."""
        period = self.rate // math.gcd(self.rate, tone)
        turn = [cmath.exp(-2j * math.pi * tone * n / self.rate) for n in range(period)]
        a = max(0, int(start * self.rate) - WINDOW)
        b = min(len(self.mix), int(end * self.rate))
        if b - a <= WINDOW:
            return a + WINDOW, []
        mix = self.mix
        sums = list(itertools.accumulate((mix[n] * turn[n % period] for n in range(a, b)),
                                         initial=0j))
        scale = 2.0 / WINDOW
        return a + WINDOW, [abs(sums[i + WINDOW] - sums[i]) * scale
                            for i in range(len(sums) - WINDOW)]

    def edges(self, tone, start, end, level_from, level_to):
        """The first and last time the band is above half its level between
        level_from and level_to (where the tone plays for certain), looked for
        from start to end; None where it was not heard or does not end."""
        first, env = self.envelope(tone, start, end)
        a = max(0, int(level_from * self.rate) - first + WINDOW)
        b = max(a + 1, int(level_to * self.rate) - first)
        level = max(env[a:b], default=0.0)
        if level < 0.002:  # -54 dB: not heard
            return None, None, level
        loud = [i for i, v in enumerate(env) if v >= level / 2]
        # The envelope of a window over a tone's edge is half way up when the
        # window is half over it.
        rise = (first + loud[0] - WINDOW / 2) / self.rate
        fall = (first + loud[-1] - WINDOW / 2) / self.rate
        if loud[-1] == len(env) - 1:
            fall = None
        return rise, fall, level


class Outcome(Checks):
    def __init__(self):
        super().__init__()
        self.rows = {}  # row: [seconds of report after the last sample heard]
        self.alignment = []  # per run: median seconds a voice is heard after its start line


def parse_output(text):
    """Start lines, rate changes and end reports: {voice: [seconds]} each."""
    found = {"starts": {}, "rates": {}, "reports": {}}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 4 or parts[1] != "s" or parts[2] != "voice":
            continue
        try:
            t, voice = float(parts[0]), int(parts[3])
        except ValueError:
            continue
        rest = " ".join(parts[4:])
        key = ("starts" if rest.startswith("starts") else "rates" if rest.startswith("rate set")
               else "reports" if rest.startswith("end of sample") else None)
        if key:
            found[key].setdefault(voice, []).append(t)
    return found


def run_group(name, plays, build, session, folder, outcome, run, runs):
    wav = os.path.join(folder, f"{name}-{run}.wav")
    later = TICK * (run - 1) / runs
    args = ["--tail", "1"] + [a for p in plays for a in p.arguments(later)]
    with open(os.path.join(folder, f"{name}-{run}.cmd"), "w") as f:
        f.write(" ".join(args) + "\n")
    began = time.monotonic()
    with open(os.path.join(folder, f"{name}-{run}.out"), "w") as out, \
            open(os.path.join(folder, f"{name}-{run}.err"), "w") as err:
        code = subprocess.run([sys.executable, os.path.join(ROOT, "player", "play.py"),
                               "--session", session, "--build", build, "--output", wav] + args,
                              stdout=out, stderr=err, timeout=120).returncode
    with open(os.path.join(folder, f"{name}-{run}.out")) as f:
        output = f.read()
    said = parse_output(output)
    print(f"  note  run {run}: played in {time.monotonic() - began:.1f} s", flush=True)
    if not outcome.check(code == 0 and os.path.exists(wav), f"play.py exit code {code}"
                         + "".join(f"\n        player: {line}"
                                   for line in missing_reports(output).values())):
        return
    bands = Bands(Recording(wav))
    starts_heard = []
    for voice, play in enumerate(plays, 1):
        starts = said["starts"].get(voice, [])
        reports = said["reports"].get(voice, [])
        wanted = 2 if play.again else 1
        if len(starts) != wanted or len(reports) != wanted:
            outcome.check(False, f"{play.row}: {wanted} start{'s' * (wanted > 1)} and as many "
                          f"reports expected, found {len(starts)} and {len(reports)}")
            continue
        start, report = starts[-1], reports[-1]
        expected = start + play.heard()
        level_from = start
        if play.rate_change:
            rates = said["rates"].get(voice)
            if not rates:
                outcome.check(False, f"{play.row}: the rate was not changed")
                continue
            # The data left when the rate changed plays at the new rate.
            level_from = rates[0] + 0.03
            expected = rates[0] + (play.seconds - (rates[0] - start)) / play.pitch_ratio()
        look_from = max(start, expected - BEFORE)
        _, fall, level = bands.edges(play.tone, look_from, expected + AFTER,
                                     max(level_from, look_from), expected)
        rise, _, _ = bands.edges(play.data_tone, start - 0.1, start + 0.1, start,
                                 min(start + 0.1, expected))
        if rise is not None:
            starts_heard.append(rise - FADE / 2 - start)
        if fall is None:
            outcome.check(False, f"{play.row}: {play.tone} Hz not heard ending near "
                          f"{expected:.2f} s (level {level:.4f})")
            continue
        last = fall + FADE / 2 / play.pitch_ratio()
        late = report - last
        outcome.rows.setdefault(play.row, []).append(late)
        outcome.check(EARLY_LIMIT <= late <= LATE_LIMIT,
                      f"{play.row}: reported {late * 1000:+.0f} ms after the last sample heard "
                      f"(at {last:.3f} s; expected about {expected:.3f} s)")
    if starts_heard:
        alignment = statistics.median(starts_heard)
        outcome.alignment.append(alignment)
        outcome.check(abs(alignment) <= ALIGNMENT_LIMIT,
                      f"the voices are heard from their start lines (median {alignment * 1000:+.1f}"
                      f" ms, {min(starts_heard) * 1000:+.1f} to {max(starts_heard) * 1000:+.1f})")


def table(rows):
    print(f"  {'row':52} {'n':>3} {'median':>7} {'earliest':>9} {'latest':>7}  "
          "(ms after the last sample heard)")
    for row, values in rows.items():
        print(f"  {row:52} {len(values):3} {statistics.median(values) * 1000:+7.0f} "
              f"{min(values) * 1000:+9.0f} {max(values) * 1000:+7.0f}")


def measure_group(name, build, session, options):
    """Plays the group --repeat times and checks and tabulates its rows."""
    folder = os.path.join(session, "results", f"end_timing_{name}")
    os.makedirs(folder, exist_ok=True)
    plays = GROUPS[name]()
    outcome = Outcome()
    for run in range(1, options.repeat + 1):
        run_group(name, plays, build, session, folder, outcome, run, options.repeat)
    table(outcome.rows)
    with open(os.path.join(folder, "rows.json"), "w") as f:
        json.dump({"rows": outcome.rows, "alignment": outcome.alignment}, f, indent=1)
    return outcome


def repeat_option(parser):
    parser.add_argument("--repeat", type=int, default=1, help="runs of each group")


if __name__ == "__main__":
    sys.exit(run_table(__doc__, GROUPS, measure_group, "group", "end_timing ", repeat_option))
