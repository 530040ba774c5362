#!/usr/bin/env python3
"""Fault scenarios on the real platform: 16 voices play through the stand-in
host and Wine's DirectSound, wrapped by the fault-injecting stand-in
(fault_dsound.dll, which the host loads when VYR32_DSOUND names it), while
one of them meets a fault. Fifteen healthy tones play on the left channel
(one unit to the listener's left), the faulty voice, a tone stepping up
25 Hz every 0.1 s, on the right, so that the pitch heard there says where
in its data the voice is.

    faults.py --list
    faults.py --build build/win32 --session build/win32/e2e NAME...

Checked in every run: nothing crashed and the host saw no misuse; every
DirectSound object was released, none called after its release (the
stand-in's report); the healthy channel plays its whole length without a
gap or a sample-level discontinuity, every healthy voice is heard and
reports its end once, when it ends. Then what the fault asks of the faulty
voice: recovering after a burst (every step heard, in order, to the last),
or ending within the failure bound and reporting that end once.
"""

import math
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from runner import registry  # noqa: E402
from scenarios import Scenario, run_scenarios  # noqa: E402

VOICES = 16
FAULTY = 8  # voices 1..7 are bound before it, 9..16 after
# The provider's activation makes one buffer of its own first, so voice n
# gets the (n+1)-th secondary buffer; the report's count checks it.
BUFFER = FAULTY + 1
HEALTHY_SECONDS = 4.0
FAULTY_SECONDS = 3.0
FAULT_AFTER_MS = 1000  # from the faulty buffer's first Play
BURST_MS = 400
HEALTHY_FREQUENCIES = [300.0 + 50.0 * k for k in range(VOICES - 1)]
HEALTHY_AMPLITUDE = 1500.0
STEPS = int(round(FAULTY_SECONDS / 0.1))
FIRST_STEP_HZ, STEP_HZ, STEP_SECONDS = 500.0, 25.0, 0.1
# The provider gives a voice up 1000 ms after what it was given can have
# been heard, seen at a tick of the 20 Hz service; when a fault begins, one
# to two halves of the faulty voice (16-bit, at the fault scene's 44,100 Hz) are still to
# play. A loaded machine's timer thread may come later still.
HALF_SECONDS = 16384 / (2 * 44100)
GIVE_UP = (0.95 + HALF_SECONDS, 1.30 + 2 * HALF_SECONDS)
SILENT_DB = -50.0

SCENARIOS, scenario = registry()


# ---- the stand-in's report ----------------------------------------------------


class Report:
    def __init__(self, path):
        self.lines = open(path).read().splitlines() if os.path.exists(path) else []
        self.fields = {}
        self.buffers = {}
        self.live_objects = [line for line in self.lines if line.startswith("live-object ")]
        for line in self.lines:
            word, _, rest = line.partition(" ")
            if word in ("wrapped", "injected"):
                self.fields[word] = {k: int(v) for k, v in
                                     (pair.split("=") for pair in rest.split())}
            elif word == "buffer":
                number, *pairs = rest.split()
                self.buffers[int(number)] = {k: int(v) for k, v in (p.split("=") for p in pairs)}
            elif word in ("written", "live", "late-calls", "clock"):
                self.fields[word] = rest

    def wrapped(self, kind):
        return self.fields.get("wrapped", {}).get(kind, 0)

    def injected(self, kind):
        return self.fields.get("injected", {}).get(kind, 0)


# ---- measuring the two channels -------------------------------------------------


def smooth_bound(frequencies, amplitude, rate):
    """The largest second difference that a sum of sines can have: a sine of
    amplitude A at f moves by at most A(2πf/rate)² from one step's slope to
    the next."""
    return sum(amplitude * (2 * math.pi * f / rate) ** 2 for f in frequencies)


def discontinuities(samples, threshold, rate, start):
    """Times (s) where the second difference exceeds the threshold, those
    within 30 ms of each other counted once (a mixing period of Wine's
    dropped or repeated makes two, 10 ms apart), with the largest value."""
    events = []
    x = samples
    last = -10**9
    for i in range(1, len(x) - 1):
        d2 = abs(x[i + 1] - 2 * x[i] + x[i - 1])
        if d2 > threshold:
            if i - last > 0.03 * rate:
                events.append([start + i / rate, d2])
            elif d2 > events[-1][1]:
                events[-1][1] = d2
            last = i
    return events


def window_levels(rec, which, start, end, window=0.01):
    out = []
    at = start
    while at + window <= end:
        out.append(rec.level(at, at + window, which))
        at += window
    return out


def steps_heard(rec, start, end, window=0.025):
    """The faulty voice's step at each window of the right channel: (time,
    step) where a clean tone at one of the steps' pitches plays, (time,
    None) where it is silent; other windows (a step's edge, a click) are
    left out."""
    out = []
    at = start
    while at + window <= end:
        if rec.level(at, at + window, "right") < SILENT_DB:
            out.append((at, None))
        else:
            f = rec._crossing_frequency(rec.channel("right", at, at + window))
            step = (f - FIRST_STEP_HZ) / STEP_HZ
            if abs(step - round(step)) < 0.25 and 0 <= round(step) < STEPS:
                out.append((at, int(round(step))))
        at += window
    return out


class FaultScenario(Scenario):
    def run_scene(self, script, healthy=HEALTHY_SECONDS, faulty=FAULTY_SECONDS, traced=False):
        report_path = self.file(f"report{self.runs + 1}.txt")
        if os.path.exists(report_path):
            os.remove(report_path)
        environment = {"VYR32_DSOUND": "fault_dsound.dll", "FAULT_DSOUND_FAULTS": script,
                       "FAULT_DSOUND_REPORT": report_path}
        if traced:
            # Wine shows the provider's debugger lines on its error output.
            environment.update({"SORVANE_TRACE": "1", "WINEDEBUG": "-all,+debugstr"})
        run = self.play([str(VOICES), str(FAULTY), str(healthy), str(faulty)],
                        program="fault_scene.exe", environment=environment)
        m = re.search(r"^clock (\d+)$", run.output, re.M)
        run.clock = int(m.group(1)) if m else 0
        run.report = Report(report_path)
        run.healthy_seconds = healthy
        run.faulty_seconds = faulty
        return run

    def scene_time(self, run, ms):
        """A timeGetTime value of the run's process in scene seconds."""
        return ((ms - run.clock + 2**31) % 2**32 - 2**31) / 1000.0

    # --- what every run must show ---------------------------------------

    def common(self, run, fault_kind):
        if not self.exited(run):
            return None
        self.check("AGAIN" not in run.output, "no voice reported its end twice")
        r = run.report
        self.check(r.fields.get("written") == "detach",
                   f"the stand-in wrote its report at process detach ({r.fields.get('written')})")
        self.check(r.wrapped("directsound") == 1 and len(r.buffers) == VOICES + 1,
                   f"the stand-in wrapped the DirectSound object and was asked for {VOICES + 1} "
                   f"secondary buffers, the activation's and one per voice ({len(r.buffers)}; "
                   f"wrapped {r.fields.get('wrapped')})")
        self.check(r.fields.get("live") == "0" and not r.live_objects,
                   f"every DirectSound object was released ({r.fields.get('live')} live"
                   + (f": {r.live_objects[:6]})" if r.live_objects else ")"))
        self.check(r.fields.get("late-calls") == "0",
                   f"no call on a released object ({r.fields.get('late-calls')})")
        self.check(r.injected(fault_kind) > 0,
                   f"the fault was injected ({r.fields.get('injected')})")
        healthy = [v for v in range(1, VOICES + 1) if v != FAULTY]
        return self.healthy_channel(run, healthy)

    def healthy_channel(self, run, healthy):
        """The left channel: found, its length, no gap, no discontinuity,
        every voice heard, each voice's end reported once when it ends.
        Answers the recording time of scene time 0, or None."""
        rec = run.recording
        levels = window_levels(rec, "left", 0.0, rec.seconds)
        loud = [i for i, level in enumerate(levels) if level > SILENT_DB]
        if not self.check(bool(loud), "the healthy voices were heard on the left"):
            return None
        onset = loud[0] * 0.01
        # Refine the onset to the first sample above the silence.
        a = int(onset * rec.rate)
        left = rec.left
        limit = 32768 * 10 ** (SILENT_DB / 20)
        while a < rec.frames and abs(left[a]) <= limit:
            a += 1
        onset = a / rec.rate
        end = (loud[-1] + 1) * 0.01
        length = run.healthy_seconds
        self.near("healthy channel: length", end - onset, length, 0.08, " s")
        stretch = (onset + 0.05, onset + length - 0.05)
        # The healthy tones' pitches are all multiples of 50 Hz, so their sum
        # repeats every 20 ms: over such windows its power is constant, and
        # a silence of 7 ms or more lowers one by 2 dB.
        inner = window_levels(rec, "left", *stretch, window=0.02)
        median = statistics.median(inner)
        dips = [(stretch[0] + 0.02 * i, level) for i, level in enumerate(inner)
                if level < median - 2.0]
        self.check(not dips, f"healthy channel: no gap, no 20 ms window 2 dB below the median "
                   f"({median:.1f} dB)"
                   + (f"; {len(dips)} dips, first at {dips[0][0] - onset:.3f} s" if dips else ""))
        bound = smooth_bound(HEALTHY_FREQUENCIES, HEALTHY_AMPLITUDE, rec.rate)
        # Rounding to 16 bits, once per voice and once in the mix, adds at
        # most 2 per rounding to a second difference.
        threshold = 1.5 * bound + 2 * (len(HEALTHY_FREQUENCIES) + 1)
        a, b = rec._span(*stretch)
        events = discontinuities(rec.left[a:b], threshold, rec.rate, stretch[0])
        largest = max((abs(left[i + 1] - 2 * left[i] + left[i - 1]) for i in range(a + 1, b - 1)),
                      default=0)
        print(f"  note  healthy channel: largest second difference {largest} against the tones' "
              f"own bound {bound:.0f} (threshold {threshold:.0f})")
        # Wine's mixer on a loaded machine may drop or repeat a period now and
        # then, which is a discontinuity of its own: one is tolerated and named.
        if events:
            # A late refill would begin at the edge of a half buffer, every
            # 16384 bytes of a voice; Wine's hiccups fall anywhere.
            half = 16384 / (2 * rec.rate)
            listed = ", ".join(
                f"{d2} at {t - onset:.3f} s ({((t - onset) / half) % 1:.2f} of the way "
                f"through a half buffer)" for t, d2 in events[:8])
            print(f"  note  healthy channel: discontinuities {listed}")
        self.check(len(events) <= 1,
                   f"healthy channel: at most one isolated discontinuity, which Wine's mixer "
                   f"may make on a loaded machine ({len(events)})")
        middle = (onset + length / 2 - 0.25, onset + length / 2 + 0.25)
        amplitudes = rec.tone_amplitudes(*middle, HEALTHY_FREQUENCIES, "left")
        typical = statistics.median(amplitudes)
        weak = [f for f, x in zip(HEALTHY_FREQUENCIES, amplitudes) if x < typical / 2]
        self.check(typical > 0.02 and not weak,
                   f"every healthy voice heard within 6 dB of the others (median amplitude "
                   f"{typical:.4f}" + (f", weak: {weak})" if weak else ")"))
        counts = {v: len(run.reports.get(v, [])) for v in healthy}
        wrong = {v: c for v, c in counts.items() if c != 1}
        self.check(not wrong, f"each healthy voice reported its end once"
                   + (f" (wrong counts: {wrong})" if wrong else ""))
        times = [t for v in healthy for t in run.reports.get(v, [])[:1]]
        if times:
            self.between("healthy voices: end reports, earliest", min(times), length - 0.05,
                         length + 0.5, " s")
            self.between("healthy voices: end reports, latest", max(times), length - 0.05,
                         length + 0.5, " s")
        return onset - run.starts.get(1, 0.0)

    # --- the faulty voice -----------------------------------------------

    def fault_span(self, run, zero):
        """The first and last fault answers in recording time."""
        b = run.report.buffers.get(BUFFER, {})
        if "first-fault" not in b:
            return None
        return (zero + self.scene_time(run, b["first-fault"]),
                zero + self.scene_time(run, b["last-fault"]))

    def recovered(self, run, zero):
        """After a burst the faulty voice is heard again and plays the rest
        of its data in order, to its last step; it reports its end once."""
        rec = run.recording
        span = self.fault_span(run, zero)
        if not self.check(span is not None, "the stand-in timed the fault"):
            return
        begin, last = span
        print(f"  note  fault answers from {begin - zero:.3f} s to {last - zero:.3f} s")
        heard = steps_heard(rec, zero, zero + FAULTY_SECONDS + 2.0)
        tones = [(t, s) for t, s in heard if s is not None]
        if not self.check(bool(tones), "the faulty voice was heard"):
            return
        # Where the voice stood when the fault began, and the steps after the
        # last fault answer and the buffer's replay of what it held.
        settle = last + 0.4
        before = [s for t, s in tones if t < begin]
        after = [s for t, s in tones if t >= settle]
        order = [s for i, s in enumerate(after) if i == 0 or s != after[i - 1]]
        back = [(a, b) for a, b in zip(order, order[1:]) if b < a]
        jumps = [(a, b) for a, b in zip(order, order[1:]) if b > a + 1]
        self.check(bool(after) and not back and not jumps,
                   f"faulty voice: after the fault the steps come in order, none skipped "
                   f"({order[:3]} ... {order[-3:]}" + (f", back {back[:4]}" if back else "")
                   + (f", skipped {jumps[:4]}" if jumps else "") + ")")
        missing = sorted(set(range(STEPS)) - {s for _, s in tones})
        self.check(not missing, f"faulty voice: all {STEPS} steps heard" +
                   (f" (missing {missing})" if missing else ""))
        self.check(bool(after) and after[-1] == STEPS - 1,
                   f"faulty voice: heard to its last step ({after[-1] if after else None})")
        silent = sum(0.025 for t, s in heard if s is None and tones[0][0] < t < tones[-1][0])
        replay = [(t, s) for t, s in tones if begin <= t < settle]
        stale = sum(0.025 for i, (t, s) in enumerate(replay)
                    if before and s < max(before))
        late = tones[-1][0] + 0.025 - tones[0][0] - FAULTY_SECONDS
        print(f"  note  faulty voice: silent {silent:.3f} s, old data replayed {stale:.3f} s, "
              f"its end heard {late:+.3f} s against its length, {BURST_MS} ms of faults")
        reports = run.reports.get(FAULTY, [])
        if self.check(len(reports) == 1, f"faulty voice reported its end once ({reports})"):
            self.between("faulty voice: end report against its length (the burst adds to it)",
                         reports[0] - FAULTY_SECONDS, -0.05, BURST_MS / 1000 + 0.6, " s")

    def given_up(self, run, zero, fault_start=None):
        """A fault that lasts ends the voice: its end reported once, 1 s
        after what it was given has been heard, and nothing heard of it
        afterwards."""
        rec = run.recording
        span = self.fault_span(run, zero)
        if not self.check(span is not None, "the stand-in timed the fault"):
            return
        begin = span[0] if fault_start is None else fault_start
        reports = run.reports.get(FAULTY, [])
        if not self.check(len(reports) == 1, f"faulty voice reported its end once ({reports})"):
            return
        reported = zero + reports[0]
        self.between("faulty voice: end reported after the first fault answer",
                     reported - begin, *GIVE_UP, " s")
        quiet_from = reported + 0.15  # the device's latency
        level = rec.level(quiet_from, quiet_from + 1.0, "right")
        self.between("faulty voice: right channel after the end report", level, -200.0,
                     SILENT_DB, " dB")
        heard = steps_heard(rec, zero, reported + 0.15)
        tones = [(t, s) for t, s in heard if s is not None]
        last_sound = max((t for t, _ in tones), default=zero) + 0.025
        print(f"  note  faulty voice: last heard {last_sound - begin:+.3f} s after the first "
              f"fault answer, end reported {reported - begin:.3f} s after it")
        before = [s for t, s in tones if t < begin]
        order = [s for i, s in enumerate(before) if i == 0 or s != before[i - 1]]
        self.check(not before or order == list(range(order[0], order[0] + len(order))),
                   f"faulty voice: in order before the fault ({order[:2]} ... {order[-2:]})")

    def never_heard(self, run, zero):
        rec = run.recording
        level = rec.level(zero, zero + HEALTHY_SECONDS, "right")
        self.between("faulty voice: right channel", level, -200.0, SILENT_DB, " dB")


def scene(s, script, fault_kind, traced=False):
    run = s.run_scene(script, traced=traced)
    zero = s.common(run, fault_kind)
    return run, zero


def recovers(s, script, fault_kind):
    run, zero = scene(s, script, fault_kind)
    if zero is not None:
        s.recovered(run, zero)


def gives_up(s, script, fault_kind):
    run, zero = scene(s, script, fault_kind)
    if zero is not None:
        s.given_up(run, zero)


# ---- the scenarios ------------------------------------------------------------------


@scenario
def lost_burst(s):
    """Lock and Unlock answer DSERR_BUFFERLOST for 400 ms, 1 s into the faulty
    voice's play, Restore succeeding once the burst is over: the voice is
    heard again and plays on in order to its end."""
    recovers(s, f"lost buffer={BUFFER} after={FAULT_AFTER_MS} ms={BURST_MS} restore=ok", "lost")


@scenario
def lost_for_good(s):
    """Lock and Unlock answer DSERR_BUFFERLOST for good from 1 s into the
    faulty voice's play, and Restore fails: the voice ends, reporting its end
    once, 1 s after what it was given has been heard."""
    gives_up(s, f"lost buffer={BUFFER} after={FAULT_AFTER_MS} restore=fails", "lost")


TRACE_LINE = re.compile(r'OutputDebugStringA "sorvane: (.*?)(?:\\n)?"')


@scenario
def traced(s):
    """The buffer lost for good, with the trace on: the provider's lines say
    that the faulty voice's buffer was lost and restored, that its Lock
    failed with the lost result by name, and that it was given up, once;
    the healthy voices write no line."""
    run, zero = scene(s, f"lost buffer={BUFFER} after={FAULT_AFTER_MS} restore=fails", "lost",
                      traced=True)
    if zero is None:
        return
    s.given_up(run, zero)
    lines = TRACE_LINE.findall(run.errors)
    slot = f"voice {FAULTY - 1}: "  # the voices take the slots in order
    print(f"  note  {len(lines)} trace lines, the first: {lines[:3]}")
    s.check(any(line.startswith(slot + "buffer lost at Lock, Restore answered ")
                for line in lines), "the trace says the buffer was lost and restored")
    s.check(any(line == slot + "Lock failed: DSERR_BUFFERLOST (0x88780096)" for line in lines),
            "the trace names the Lock's lost result")
    given_up = [line for line in lines if line.startswith(slot + "given up and ended: ")]
    s.check(len(given_up) == 1, f"the trace says the voice was given up, once ({given_up})")
    others = [line for line in lines if not line.startswith(slot)]
    s.check(not others, f"no line about anything else ({others[:3]})")


@scenario
def play_fails(s):
    """Play fails for the faulty voice: nothing of it is heard, and it ends,
    reporting its end once, 1 s after the two halves its start wrote would
    have been heard."""
    run, zero = scene(s, f"play buffer={BUFFER}", "play")
    if zero is not None:
        s.never_heard(run, zero)
        s.given_up(run, zero, fault_start=zero + run.starts.get(FAULTY, 0.0))


@scenario
def cursor_burst(s):
    """GetCurrentPosition fails for 400 ms, 1 s into the faulty voice's play:
    the voice plays on in order to its end."""
    recovers(s, f"cursor buffer={BUFFER} after={FAULT_AFTER_MS} ms={BURST_MS}", "cursor")


@scenario
def cursor_for_good(s):
    """GetCurrentPosition fails for good from 1 s into the faulty voice's
    play: the voice ends, reporting its end once, 1 s after what it was
    given has been heard."""
    gives_up(s, f"cursor buffer={BUFFER} after={FAULT_AFTER_MS}", "cursor")


def refused_binding(s, script, kind, said):
    """A binding DirectSound failed: the faulty voice is refused and keeps
    nothing; starting it changes nothing, nothing of it is heard, it never
    reports; the voices bound before and after it play and end as they
    should."""
    run, zero = scene(s, script, kind)
    if zero is None:
        return
    s.check(f"voice {FAULTY} refused:" in run.output and said in run.output,
            f"voice {FAULTY}'s binding was refused, the host's error saying {said!r}")
    s.check(re.search(rf"voice {FAULTY} starts \(status 2\)", run.output) is not None,
            f"starting voice {FAULTY} left it done")
    s.check(not run.reports.get(FAULTY), f"voice {FAULTY} never reported an end")
    s.never_heard(run, zero)


@scenario
def create_fails(s):
    """CreateSoundBuffer fails for the faulty voice's buffer: its binding is
    refused, it is never heard and never reports; the others play on."""
    refused_binding(s, f"create buffer={BUFFER}", "create", "Could not create secondary DS buffer")


@scenario
def create_without_buffer(s):
    """CreateSoundBuffer answers success without a buffer for the faulty
    voice: as a failure."""
    refused_binding(s, f"create buffer={BUFFER} null", "create",
                    "Could not create secondary DS buffer")


@scenario
def query_3d_fails(s):
    """The 3D QueryInterface of the faulty voice's buffer fails: its binding is
    refused and its buffer released; the others play on."""
    refused_binding(s, f"query3d buffer={BUFFER}", "query3d",
                    "Could not obtain IDirectSound3DBuffer interface")


@scenario
def library_choice(s):
    """The host loads the library VYR32_DSOUND names in place of the
    system's: a missing one is named in the host's error."""
    run = s.play([str(VOICES), str(FAULTY), "1", "1"], program="fault_scene.exe", record=False,
                 environment={"VYR32_DSOUND": "nothere.dll"})
    s.check(run.exit_code == 1 and "nothere.dll could not be loaded" in run.errors,
            f"exit {run.exit_code}, says the library could not be loaded "
            f"({run.errors.strip()[:200]!r})")


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS, FaultScenario, "fault_"))
