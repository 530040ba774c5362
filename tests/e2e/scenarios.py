#!/usr/bin/env python3
"""End-to-end scenarios: the player (or a small program) plays through the
stand-in host and Wine's DirectSound into the audio session's null sink,
which is recorded and measured.

    scenarios.py --list
    scenarios.py --build build/win32 --session build/win32/e2e NAME...

Each scenario prints one line per check and ends with "N passed, N failed".
Tolerances are wide enough for a loaded machine, where Wine's mixer can fall
behind now and then; a short silence that is tolerated is reported as such.
"""

import functools
import math
import os
import re
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))

from audio import Recording  # noqa: E402
from audio_session import (finish_recording, program_errors, session_environment,  # noqa: E402
                           start_recorder, start_wine, wait_for)
from runner import Checks, missing_reports, registry, run_table  # noqa: E402

SCENARIOS, scenario = registry()


class Run:
    """What one program run left: its exit code, its output, the recording."""

    START = re.compile(r"^\s*(\d+\.\d+) s\s+voice (\d+) starts", re.M)
    REPORT = re.compile(r"^\s*(\d+\.\d+) s\s+voice (\d+) end of sample")

    def __init__(self, exit_code, output, errors, recording):
        self.exit_code = exit_code
        self.output = output
        self.errors = errors
        self.recording = recording
        self.starts = {}
        self.reports = {}
        for line in output.splitlines():
            if m := self.START.match(line):
                self.starts[int(m.group(2))] = float(m.group(1))
            elif m := self.REPORT.match(line):
                self.reports.setdefault(int(m.group(2)), []).append(float(m.group(1)))


class Scenario(Checks):
    def __init__(self, name, build, session, environment):
        super().__init__()
        self.name = name
        self.build = build
        self.environment = environment
        self.folder = os.path.join(session, "results", name)
        os.makedirs(self.folder, exist_ok=True)
        self.runs = 0

    # --- checks ---------------------------------------------------------

    def near(self, what, value, expected, tolerance, unit=""):
        return self.check(
            abs(value - expected) <= tolerance,
            f"{what}: {value:.3f}{unit} (expected {expected:.3f} ± {tolerance}{unit})",
        )

    def between(self, what, value, low, high, unit=""):
        return self.check(low <= value <= high, f"{what}: {value:.3f}{unit} (expected {low} to {high}{unit})")

    def exited(self, run, code=0):
        missing = missing_reports(run.output)
        ok = self.check(run.exit_code == code, f"exit code {run.exit_code} (expected {code})"
                        + "".join(f"\n        player: {line}" for line in missing.values()))
        if not ok:
            print(run.output + run.errors)
        return ok

    def reported_once(self, run, voices):
        counts = {v: len(run.reports.get(v, [])) for v in voices}
        wrong = {v: c for v, c in counts.items() if c != 1}
        missing = missing_reports(run.output)
        said = [missing[v] for v in wrong if v in missing]
        return self.check(
            not wrong,
            f"each of {len(voices)} voices reported its end exactly once"
            + (f" (wrong counts: {wrong})" if wrong else "")
            + "".join(f"\n        player: {line}" for line in said),
        )

    def heard(self, run, voices):
        """Matches each voice (number: expected seconds) to the sound that
        begins where the voice started. Answers {voice: (start, end, gaps)}."""
        sounds = run.recording.sounds()
        if not self.check(bool(sounds), "something was recorded"):
            return {}
        first = min(voices)
        offset = sounds[0][0] - run.starts.get(first, 0.0)
        found = {}
        for voice, length in voices.items():
            expected = offset + run.starts.get(voice, 0.0)
            match = [s for s in sounds if abs(s[0] - expected) <= 0.15]
            if self.check(bool(match), f"voice {voice} heard at {expected:.2f} s of the recording"):
                found[voice] = match[0]
        return found

    def no_gap(self, what, sound, allowed=2):
        """A sound bridges silences of at most 30 ms; a few such hiccups of
        Wine's mixer are tolerated and reported."""
        start, end, gaps = sound
        if gaps:
            listed = ", ".join(f"{b - a:.3f} s at {a - start:.2f}" for a, b in gaps)
            print(f"  note  {what}: {len(gaps)} short silences tolerated ({listed})")
        return self.check(len(gaps) <= allowed, f"{what}: no gap inside ({len(gaps)} hiccups)")

    # --- running programs -----------------------------------------------

    def play(self, args, program="player.exe", record=True, timeout=120, environment=None,
             interrupt_after=None):
        """Runs a program under Wine, recording the sink unless told not to.
        environment adds to the session's variables; interrupt_after sends
        the program a Ctrl-C (SIGINT, which Wine hands to the console's
        handlers) that many seconds after its first voice started."""
        self.runs += 1
        tag = f"run{self.runs}"
        wav = os.path.join(self.folder, f"{tag}.wav")
        out_path = os.path.join(self.folder, f"{tag}.out")
        err_path = os.path.join(self.folder, f"{tag}.err")
        with open(os.path.join(self.folder, f"{tag}.cmd"), "w") as f:
            f.write(" ".join([program] + args) + "\n")
        recorder = start_recorder(wav, self.environment) if record else None
        with open(out_path, "w") as out, open(err_path, "w") as err:
            process = start_wine(os.path.join(self.build, program), args,
                                 dict(self.environment, **(environment or {})), out, err,
                                 cwd=self.build)
            deadline = time.monotonic() + timeout
            if interrupt_after is not None:
                while process.poll() is None and time.monotonic() < deadline:
                    with open(out_path) as f:
                        if Run.START.search(f.read()):
                            break
                    time.sleep(0.02)
                time.sleep(interrupt_after)
                process.send_signal(signal.SIGINT)
            code = wait_for(process, deadline - time.monotonic())
        if recorder is not None:
            finish_recording(recorder)
        with open(out_path) as f:
            output = f.read()
        return Run(code, output, program_errors(err_path), Recording(wav) if record else None)

    def file(self, name):
        return os.path.join(self.folder, name)


def tone_data(frequency, seconds, rate, bits, channels=1):
    """The samples of a sine at half of full scale."""
    data = bytearray()
    for i in range(int(seconds * rate)):
        v = 0.5 * math.sin(2 * math.pi * frequency * i / rate)
        for _ in range(channels):
            if bits == 8:
                data.append(int(round(128 + 127 * v)))
            elif bits == 16:
                data += struct.pack("<h", int(round(32767 * v)))
            else:
                data += struct.pack("<i", int(round(8388607 * v)))[:3]
    return bytes(data)


def chunk(name, body, size=None):
    """One RIFF chunk; size, when given, is what its header claims instead of
    the body's length (and then no pad byte follows)."""
    pad = b"\0" if size is None and len(body) % 2 else b""
    return name + struct.pack("<I", len(body) if size is None else size) + body + pad


def fmt_body(rate=22050, bits=16, channels=1, format_tag=1, block=None):
    block = channels * bits // 8 if block is None else block
    return struct.pack("<HHIIHH", format_tag, channels, rate, (rate * block) & 0xFFFFFFFF,
                       block, bits)


def extensible_body(rate=22050, bits=16, channels=1, sub_format=1, valid_bits=None, size=40,
                    guid_tail=b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"):
    """The extensible format's fmt body, cut to size bytes."""
    body = fmt_body(rate, bits, channels, 0xFFFE) + struct.pack(
        "<HHIH", 22, bits if valid_bits is None else valid_bits, 4, sub_format) + guid_tail
    return body[:size]


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tone_file(path, frequency, seconds, rate, bits, channels=1, format_tag=1):
    """Writes a WAV file of a sine at half of full scale."""
    data = tone_data(frequency, seconds, rate, bits, channels)
    with open(path, "wb") as f:
        f.write(riff(chunk(b"fmt ", fmt_body(rate, bits, channels, format_tag)),
                     chunk(b"data", data)))


# ---- the scenarios ----------------------------------------------------------


@scenario
def chain(s):
    """The device and the recording themselves: a tone played straight through
    the host's DirectSound, without the provider, is recorded at its level,
    pitch and length."""
    run = s.play(["1000", "1.0", "0.5"], program="direct_tone.exe")
    s.exited(run)
    sounds = run.recording.sounds()
    if not s.check(len(sounds) == 1, f"one sound recorded (found {len(sounds)})"):
        return
    start, end, _ = sounds[0]
    rec = run.recording
    s.near("length", end - start, 1.0, 0.05, " s")
    for side in ("left", "right"):
        s.near(f"{side} level", rec.level(start + 0.1, end - 0.1, side), -9.03, 0.5, " dB")
    s.near("pitch", rec.frequency(start + 0.1, end - 0.1), 1000.0, 2.0, " Hz")


@scenario
def long_tone(s):
    """A 16-bit 22050 Hz tone of 6 s, far longer than the 32768-byte voice
    buffer: heard for its length at a steady level and pitch with no gap, its
    end reported exactly once, when it ends."""
    run = s.play(["tone:440,6,22050,16", "--tail", "2"])
    s.exited(run)
    found = s.heard(run, {1: 6.0})
    if 1 not in found:
        return
    start, end, _ = found[1]
    rec = run.recording
    s.between("length", end - start, 5.95, 6.12, " s")
    s.no_gap("the tone", found[1])
    first = rec.level(start + 0.1, start + 0.6)
    for second in range(6):
        a, b = start + second + 0.1, start + second + 0.9
        s.near(f"second {second + 1}: level against the first", rec.level(a, b) - first, 0.0,
               0.5, " dB")
        s.near(f"second {second + 1}: pitch", rec.frequency(a, b), 440.0, 2.0, " Hz")
    s.reported_once(run, [1])
    if run.reports.get(1):
        s.between("end report after the start", run.reports[1][0] - run.starts[1], 5.9, 6.5,
                  " s")


@scenario
def placement(s):
    """A voice on the listener's right is louder on the right channel, one on
    the left on the left; one straight ahead is balanced, and doubling its
    distance beyond the minimum distance lowers it by about 6 dB."""
    places = [("right", "1,0,0"), ("left", "-1,0,0"), ("ahead at 2", "0,0,2"),
              ("ahead at 4", "0,0,4")]
    args = []
    for i, (_, position) in enumerate(places):
        args += ["tone:1000,1", "--pos", position, "--at", f"{1.5 * i}"]
    run = s.play(args)
    s.exited(run)
    found = s.heard(run, {v: 1.0 for v in range(1, 5)})
    if len(found) != 4:
        return
    rec = run.recording
    middle = {v: (found[v][0] + 0.2, found[v][0] + 0.8) for v in found}
    s.between("right voice: right minus left", rec.balance(*middle[1]), 15.0, 200.0, " dB")
    s.between("left voice: right minus left", rec.balance(*middle[2]), -200.0, -15.0, " dB")
    s.near("ahead: right minus left", rec.balance(*middle[3]), 0.0, 1.0, " dB")
    s.near("distance 4 against 2", rec.level(*middle[4]) - rec.level(*middle[3]), -6.02, 1.0,
           " dB")
    s.reported_once(run, range(1, 5))


@scenario
def loops(s):
    """Loop counts and loop blocks are heard for the length their passes add
    up to: the first pass to the block's end, the passes between over the
    block, the last from the block's start to the end of the data."""
    cases = [  # args for a 1-second tone, expected seconds heard
        ([], 1.0),
        (["--loop", "3", "--loop-block", "0.25,0.75"], 0.75 + 0.5 + 0.75),
        (["--loop", "2", "--loop-block", "0.5,end"], 1.0 + 0.5),
    ]
    args = []
    at = 0.0
    for extra, length in cases:
        args += ["tone:660,1", "--at", f"{at}"] + extra
        at += length + 1.0
    run = s.play(args + ["--tail", "1.5"])  # long enough for a late second report
    s.exited(run)
    found = s.heard(run, {i + 1: length for i, (_, length) in enumerate(cases)})
    for voice, (extra, length) in enumerate(cases, 1):
        if voice in found:
            start, end, _ = found[voice]
            s.near(f"voice {voice} {' '.join(extra) or '(no loop)'}: length", end - start,
                   length, 0.06, " s")
            s.no_gap(f"voice {voice}", found[voice])
    s.reported_once(run, range(1, len(cases) + 1))


@scenario
def levels(s):
    """Volume, obstruction, occlusion and the sound cone against a reference:
    volume 64 of 127 and obstruction 0.5 are about 6 dB lower, occlusion 1.0
    is silent, a cone pointing away plays its outside volume."""
    cases = [  # name, voice options, expected level against the reference (None: silent)
        ("reference", [], 0.0),
        ("volume 64", ["--volume", "64"], -5.95),
        ("obstruction 0.5", ["--obstruction", "0.5"], -6.02),
        ("occlusion 1.0", ["--occlusion", "1"], None),
        ("cone pointing away, outside volume 64", ["--face", "0,0,1", "--cone", "60,120,64"],
         -5.95),
        ("cone pointing at the listener", ["--face", "0,0,-1", "--cone", "60,120,64"], 0.0),
        ("reference again", [], 0.0),
    ]
    args = []
    for i, (_, extra, _) in enumerate(cases):
        args += ["tone:1000,1", "--pos", "0,0,1", "--at", f"{1.5 * i}"] + extra
    run = s.play(args)
    s.exited(run)
    audible = {i + 1: 1.0 for i, case in enumerate(cases) if case[2] is not None}
    found = s.heard(run, audible)
    if 1 not in found:
        return
    rec = run.recording
    offset = found[1][0] - run.starts[1]
    reference = rec.level(found[1][0] + 0.2, found[1][0] + 0.8)
    for voice, (name, _, expected) in enumerate(cases, 1):
        start = offset + run.starts.get(voice, 1.5 * (voice - 1))
        level = rec.level(start + 0.2, start + 0.8)
        if expected is None:
            s.between(f"{name}: level", level, -200.0, -60.0, " dB")
            s.check(not [x for x in rec.sounds() if start - 0.2 < x[0] < start + 1.2],
                    f"{name}: nothing heard while it plays")
        elif voice in found:
            s.near(f"{name}: against the reference", level - reference, expected, 1.0, " dB")
    s.reported_once(run, range(1, len(cases) + 1))


@scenario
def playback_rate(s):
    """The playback rate: doubled, the pitch doubles and the length halves;
    halved, the pitch halves and the length doubles."""
    cases = [([], 440.0, 2.0), (["--rate", "44100"], 880.0, 1.0),
             (["--rate", "11025"], 220.0, 4.0)]
    args = []
    at = 0.0
    for extra, _, length in cases:
        args += ["tone:440,2,22050", "--at", f"{at}"] + extra
        at += length + 1.0
    run = s.play(args)
    s.exited(run)
    found = s.heard(run, {i + 1: c[2] for i, c in enumerate(cases)})
    for voice, (extra, pitch, length) in enumerate(cases, 1):
        if voice in found:
            start, end, _ = found[voice]
            name = " ".join(extra) or "at its own rate"
            s.near(f"{name}: length", end - start, length, 0.06, " s")
            s.near(f"{name}: pitch", run.recording.frequency(start + 0.1, end - 0.1), pitch,
                   pitch * 0.005, " Hz")
    s.reported_once(run, range(1, len(cases) + 1))


@scenario
def fast_rates(s):
    """Data as fast as a tick can stream (one half of 16,384 bytes per tick
    and its jitter: 218,453 bytes a second) plays without a discontinuity:
    16-bit chirps at 109,226 Hz, the limit, and 100,000 Hz, and an 8-bit one
    at 200,000 Hz. The heard position, read from the chirp's pitch, keeps one
    lag behind the clock; a stale half played again or one skipped would
    move it by a half (75 ms or more). Faster data is refused with a text
    that names the limit, and a rate set too fast is not taken: the voice
    plays on at its own rate."""
    chirps = [(109226, 16), (100000, 16), (200000, 8)]
    low, high, seconds = 300.0, 3300.0, 3.0
    sweep = (high - low) / seconds
    # Wine's mixer stalls once, for more than such a half, as the first voice
    # of a process begins (at any rate: 100,000 Hz shows it too); a short
    # tone first takes that stall, as the player's cue does.
    args = ["tone:1000,0.3"]
    for i, (rate, bits) in enumerate(chirps):
        args += [f"chirp:{low:g},{high:g},{seconds:g},{rate},{bits}", "--at", f"{1 + 4 * i}"]
    args += ["tone:440,2,22050,16", "--at", "13", "--rate", "150000", "--tail", "0.5"]
    run = s.play(args)
    s.exited(run)
    voices = {1: 0.3}
    voices.update({i + 2: seconds for i in range(len(chirps))})
    voices[len(chirps) + 2] = 2.0
    found = s.heard(run, voices)
    rec = run.recording
    for voice, (rate, bits) in enumerate(chirps, 2):
        if voice not in found:
            continue
        start, end, _ = found[voice]
        what = f"{bits}-bit {rate} Hz"
        s.near(f"{what}: length", end - start, seconds, 0.06, " s")
        lags = []
        at = start + 0.1
        while at + 0.02 <= end - 0.1:
            frequency = rec._crossing_frequency(rec.channel("mix", at, at + 0.02))
            lags.append(at + 0.01 - (frequency - low) / sweep)
            at += 0.01
        # Five windows together ride over a hiccup of the frequency reading.
        steady = [sorted(lags[i:i + 5])[2] for i in range(len(lags) - 4)]
        s.between(f"{what}: heard position's wander from one lag", max(steady) - min(steady),
                  0.0, 0.03, " s")
    tone = len(chirps) + 2
    if tone in found:
        start, end, _ = found[tone]
        s.near("a rate too fast to stream: length at the data's own rate", end - start, 2.0,
               0.06, " s")
        s.near("a rate too fast to stream: pitch at the data's own rate",
               rec.frequency(start + 0.1, end - 0.1), 440.0, 2.0, " Hz")
    s.reported_once(run, list(voices))

    refused = s.play(["chirp:300,3300,1,109227,16"], record=False)
    s.check("the provider refused the data: Data rate above 218453 bytes a second"
            in refused.output + refused.errors, "16-bit data at 109,227 Hz refused, naming the limit")


@scenario
def eight_bit(s):
    """8-bit data plays cleanly: a pure tone of the right pitch and length,
    centred on zero, and silence (not an offset) after its end. One is read
    from a WAV file, one generated."""
    wav = s.file("tone8.wav")
    tone_file(wav, 440.0, 2.0, 22050, 8)
    run = s.play([wav, "tone:440,2,11025,8", "--at", "3", "--tail", "1.5"])
    s.exited(run)
    found = s.heard(run, {1: 2.0, 2: 2.0})
    rec = run.recording
    for voice, what in ((1, "22050 Hz from a file"), (2, "11025 Hz generated")):
        if voice not in found:
            continue
        start, end, _ = found[voice]
        s.near(f"{what}: length", end - start, 2.0, 0.06, " s")
        s.no_gap(what, found[voice])
        s.near(f"{what}: pitch", rec.frequency(start + 0.1, end - 0.1), 440.0, 2.0, " Hz")
        s.between(f"{what}: share of the tone in the power", rec.purity(start + 0.2, end - 0.2,
                  440.0), 0.98, 1.01)
        s.near(f"{what}: offset from zero", rec.mean(start + 0.1, end - 0.1), 0.0, 0.01)
        s.between(f"{what}: level in the second after its end", rec.level(end + 0.05, end + 0.9),
                  -200.0, -60.0, " dB")
    s.reported_once(run, [1, 2])


@scenario
def voices64(s):
    """64 voices play at once, each heard at its own pitch, and each one ends
    and reports its end."""
    frequencies = [300 + 25 * k for k in range(64)]
    # At the device's rate, so that Wine's mixer need not resample 64
    # buffers: that alone can starve it on a busy machine.
    args = []
    for f in frequencies:
        args += [f"tone:{f},2,44100", "--volume", "12"]
    run = s.play(args + ["--tail", "1.5"])
    s.exited(run)
    sounds = run.recording.sounds()
    if not s.check(len(sounds) == 1, f"one sound of all voices together (found {len(sounds)})"):
        return
    start, end, _ = sounds[0]
    s.between("length", end - start, 1.95, 2.25, " s")
    s.no_gap("all voices", sounds[0])
    # Mixing 64 voices is the heaviest work for Wine's mixer, which on a busy
    # machine falls behind now and then and smears the tones; the voices are
    # looked for in the cleanest fifth of a second.
    between_frequencies = [f + 12.5 for f in frequencies[::8]]
    stretches = []
    at = start + 0.3
    while at + 0.2 <= end - 0.3:
        amplitudes = run.recording.tone_amplitudes(at, at + 0.2,
                                                   frequencies + between_frequencies)
        heard = sorted(amplitudes[:64])
        stretches.append((heard[32], at, amplitudes))
        at += 0.2
    if not s.check(bool(stretches), "the sound is long enough to look into"):
        return
    median, at, amplitudes = max(stretches)
    clean = sum(1 for m, _, _ in stretches if m >= median / 2)
    print(f"  note  {clean} of {len(stretches)} stretches are clean; the cleanest at "
          f"{at - start:.1f} s")
    weak = [f for f, a in zip(frequencies, amplitudes[:64]) if a < median / 2]
    s.check(median > 0.01 and not weak,
            f"every voice heard within 6 dB of the others (median amplitude {median:.4f}"
            + (f", weak: {weak})" if weak else ")"))
    s.check(max(amplitudes[64:]) < median / 10, "nothing between their pitches")
    s.reported_once(run, range(1, 65))


@scenario
def moving(s):
    """A voice moving from left to right by automatic position update moves
    across the stereo image; one circling the listener is heard on the right
    after a quarter turn and on the left after three. The player's --paths
    lines give where the provider held each: the first moving on by itself,
    the second on its circle."""
    run = s.play(["--paths", "tone:500,4", "--pos", "-4,0,1", "--velocity", "2,0,0",
                  "buzz:220,4", "--orbit", "2,4", "--at", "5"])
    s.exited(run)
    held = {1: [], 2: []}
    for m in re.finditer(r"^\s*(\d+\.\d+) s  path: voice (\d) at \((\S+), (\S+), (\S+)\)$",
                         run.output, re.M):
        held[int(m.group(2))].append(tuple(float(g) for g in m.group(1, 3, 4, 5)))
    walk = held[1]
    if s.check(len(walk) >= 30, f"voice 1: {len(walk)} positions read back as it moved"):
        xs = [x for _, x, _, _ in walk]
        s.check(xs == sorted(xs) and {z for _, _, _, z in walk} == {1.0},
                "voice 1: the provider moved it to the right alone")
        # 0.2 units at each of its 100 ms updates, for the 4 s it plays.
        s.near("voice 1: where the provider held it last", xs[-1], 4.0, 0.5)
    circle = held[2]
    s.check(len(circle) >= 30 and all(abs(math.hypot(x, z) - 2.0) < 0.01
                                      for _, x, _, z in circle),
            f"voice 2: {len(circle)} positions read back, each on its circle of radius 2")
    found = s.heard(run, {1: 4.0, 2: 4.0})
    rec = run.recording
    if 1 in found:
        start = found[1][0]
        balances = [rec.balance(start + 0.5 * i + 0.1, start + 0.5 * i + 0.4) for i in range(8)]
        print("  note  balance every half second: " + " ".join(f"{b:+.1f}" for b in balances))
        s.between("left to right: balance at first", balances[0], -200.0, -6.0, " dB")
        s.between("left to right: balance at the end", balances[-1], 6.0, 200.0, " dB")
        rising = sum(1 for a, b in zip(balances, balances[1:]) if b > a)
        s.check(rising >= 6, f"left to right: the balance rises ({rising} of 7 steps)")
    if 2 in found:
        start = found[2][0]
        at = {q: rec.balance(start + q - 0.15, start + q + 0.15) for q in (1.0, 2.0, 3.0)}
        s.between("circling: balance after a quarter turn", at[1.0], 6.0, 200.0, " dB")
        s.near("circling: balance behind", at[2.0], 0.0, 3.0, " dB")
        s.between("circling: balance after three quarters", at[3.0], -200.0, -6.0, " dB")
    s.reported_once(run, [1, 2])


@scenario
def stream_lag(s):
    """A host stall longer than a voice's buffer holds ahead: the player
    says which voice's stream could not keep up, and only those, which end
    their play later by the half heard again. 22050 Hz 16-bit data holds 371
    to 743 ms ahead: a stall of 200 ms leaves it in step, one of 600 ms does
    not. 44100 Hz 16-bit data (186 to 372 ms ahead) is starved by both, but
    too fast to be told from the clock on a busy machine: it is not watched,
    and nothing is said of it."""
    late = re.compile(r"^\s*(\d+\.\d+) s  voice (\d) could not keep up: .* (\d+) half buffers? "
                      r"\((\d+) ms\) heard again", re.M)
    for stall_ms, starved in ((0, set()), (200, set()), (600, {1})):
        args = ["tone:440,6", "tone:440,6,44100", "--at", "0.2"]
        if stall_ms:
            args += ["--stall", f"3.2,{stall_ms}"]
        run = s.play(args, record=False)
        s.exited(run)
        said = {int(m.group(2)): (float(m.group(1)), int(m.group(4))) for m in late.finditer(run.output)}
        s.check(set(said) == starved, f"a stall of {stall_ms} ms: voices {sorted(said)} said to "
                f"fall behind (expected {sorted(starved)})")
        for voice, (at, ms) in said.items():
            s.between(f"a stall of {stall_ms} ms: voice {voice} found behind", at, 3.2,
                      3.2 + stall_ms / 1000 + 1.0, " s")
            # Its end report comes later by what was heard again, give or take a tick.
            due = run.starts.get(voice, 0.0) + 6.0
            reports = run.reports.get(voice, [due])
            s.near(f"a stall of {stall_ms} ms: voice {voice}'s end later by the {ms} ms said",
                   reports[0] - due, ms / 1000, 0.12, " s")


@scenario
def activation(s):
    """Activation takes the host's output as the host preferences leave it:
    with waveOut chosen (38) or the primary buffer without 3D control (37)
    the provider releases the output, sets both and reacquires it, and the
    voice is heard all the same."""
    cases = [["--pref", "38=1"], ["--pref", "37=0"], ["--pref", "38=1", "--pref", "37=0"]]
    for prefs in cases:
        run = s.play(prefs + ["tone:880,0.5", "--pos", "1,0,0"])
        name = " ".join(prefs)
        s.check(run.exit_code == 0, f"{name}: exit code {run.exit_code}"
                + ("" if run.exit_code == 0 else f" ({(run.output + run.errors).strip()!r})"))
        sounds = run.recording.sounds()
        s.check(len(sounds) == 1 and abs(sounds[0][1] - sounds[0][0] - 0.5) < 0.06,
                f"{name}: the tone is heard for 0.5 s "
                f"({[round(b - a, 3) for a, b, _ in sounds]})")
        if sounds:
            a, b, _ = sounds[0]
            s.between(f"{name}: on the right", run.recording.balance(a + 0.1, b - 0.1), 15.0,
                      200.0, " dB")


@scenario
def scene_control(s):
    """The player ends a voice at --end-at and every voice at the scene's
    --duration, without an end report for either, and plays on with another
    speaker type."""
    run = s.play(["--speaker", "1", "--duration", "3.0",
                  "tone:500,3", "--end-at", "1.0",
                  "tone:700,0.5", "--at", "1.5",
                  "tone:900,5", "--at", "2.5"])
    s.exited(run)
    found = s.heard(run, {1: 1.0, 2: 0.5, 3: 0.5})
    for voice, length, what in ((1, 1.0, "ended at 1.0 s"), (2, 0.5, "played to its end"),
                                (3, 0.5, "ended with the scene at 3.0 s")):
        if voice in found:
            start, end, _ = found[voice]
            s.near(f"voice {voice}, {what}: length", end - start, length, 0.08, " s")
    counts = {v: len(run.reports.get(v, [])) for v in (1, 2, 3)}
    s.check(counts == {1: 0, 2: 1, 3: 0},
            f"only the voice that played to its end reported it ({counts})")


@scenario
def refusals(s):
    """The player refuses what it cannot do, saying why and what to do, with
    exit status 2 for a bad command line or file (a folder, an AIFF file, a
    generated sound's bare name among them) and 1 when the host or the
    provider fails; it takes every value at the ends of its range, and
    --help and --version answer."""
    os.makedirs(s.file("a folder"), exist_ok=True)
    with open(s.file("take.aiff"), "wb") as f:
        f.write(b"FORM\x00\x00\x00\x04AIFF")
    t = "tone:440,0.1"
    cases = [  # arguments, exit code, what it says, extra environment
        (["--help"], 0, ["Usage: player", "--listener-face", "play.py --output"], None),
        (["--version"], 0, ["player 1.3,", "host vyr32", "vyr32.dll, file version 1.3.",
                            "provider Sorvane 1.3 (0x103)", "sorvane.dll, file version 1.3."], None),
        # Every value at the ends of its range is taken.
        (["--speaker", "3", "--pref", "2=0", "--pref", "38=0", "--listener-face", "0,1,0,0,0,1",
          t, "--volume", "127", "--obstruction", "1", "--occlusion", "0", "--cone", "0,360,127",
          "--distances", "1,1", "--rate", "200000",
          t, "--volume", "0", "--obstruction", "0", "--occlusion", "1", "--cone", "360,360,0",
          "--rate", "100", "--end-at", "0.05", "--loop-block", "0,end", "--loop", "0"], 0,
         ["voice 1 starts", "volume 127, rate 200000 Hz", "voice 2 starts",
          "volume 0, rate 100 Hz, loops endlessly"], None),
        ([s.file("missing.wav")], 2, ["cannot open"], None),
        ([s.file("a folder")], 2, ["a folder: is a folder"], None),
        ([s.file("take.aiff")], 2, ["AIFF is not read: convert it with: sox ",
                                     "-c 1 -b 16 -e signed-integer"], None),
        (["tone"], 2, ["tone: no such file; did you mean tone:FREQ,SECONDS?"], None),
        (["chirp", "--at", "1"], 2, ["did you mean chirp:FROM,TO,SECONDS?"], None),
        ([t, "--bogus", "1"], 2, ["unknown option --bogus"], None),
        ([t, "--bogus"], 2, ["unknown option --bogus"], None),
        (["--bogus", t], 2, ["unknown option --bogus"], None),
        ([t, "-x"], 2, ["unknown option -x"], None),
        ([t, "--output", "x.wav"], 2, ["player/play.py --output x.wav"], None),
        (["--pos", "1,0,0"], 2, ["name a sound first"], None),
        ([t, "--pos"], 2, ["--pos needs a value"], None),
        ([t, "--loop", "0"], 2, ["loops without end"], None),
        ([t, "--loop", "-1"], 2, ["--loop -1: expected a loop count"], None),
        (["tone:40,1,99"], 2, ["rate must be 100 to 200000 Hz"], None),
        ([t, "--rate", "99"], 2, ["--rate 99: expected a playback rate of 100 to 200000"], None),
        ([t, "--rate", "200001"], 2, ["--rate 200001: expected a playback rate"], None),
        ([t, "--volume", "128"], 2, ["--volume 128: expected a volume"], None),
        ([t, "--volume", "-1"], 2, ["--volume -1: expected a volume"], None),
        ([t, "--volume", "12.5"], 2, ["--volume 12.5: expected a volume, a whole number"], None),
        ([t, "--obstruction", "1.01"], 2, ["--obstruction 1.01: expected a factor from 0 to 1"],
         None),
        ([t, "--occlusion", "-0.1"], 2, ["--occlusion -0.1: expected a factor from 0 to 1"], None),
        (["--speaker", "4", t], 2, ["--speaker 4: expected a speaker type"], None),
        (["--speaker", "-1", t], 2, ["--speaker -1: expected a speaker type"], None),
        (["--pref", "99=1", t], 2, ["preference 99 is not one the host or the provider reads; "
                                    "those it can set are 2 (a voice's default volume",
                                    "; 38 (waveOut instead of DirectSound, 0 or 1)"], None),
        (["--pref", "2=128", t], 2, ["--pref 2=128: expected preference 2 to be"], None),
        (["--pref", "38=2", t], 2, ["--pref 38=2: expected preference 38 to be"], None),
        ([t, "--cone", "0,361,0"], 2, ["--cone 0,361,0: expected INSIDE,OUTSIDE,VOLUME"], None),
        ([t, "--cone", "-1,90,0"], 2, ["--cone -1,90,0: expected"], None),
        ([t, "--cone", "90,60,0"], 2, ["--cone 90,60,0: expected", "the inside one at most"],
         None),
        ([t, "--cone", "0,90,128"], 2, ["--cone 0,90,128: expected"], None),
        ([t, "--distances", "1,200"], 2, ["--distances 1,200: expected MAX,MIN with the maximum "
                                          "first: the maximum 1"], None),
        ([t, "--distances", "0,0"], 2, ["--distances 0,0: expected MAX,MIN, both above 0"], None),
        ([t, "--at", "1", "--end-at", "0.5"], 2, ["--end-at 0.5 s is not after its start at 1 s"],
         None),
        ([t, "--rate-at", "0.5,99"], 2, ["--rate-at 0.5,99: expected S,HZ"], None),
        ([t, "--rate-at", "0.5"], 2, ["--rate-at 0.5: expected S,HZ"], None),
        ([t, "--at", "1", "--rate-at", "1,44100"], 2,
         ["--rate-at 1 s is not after its start at 1 s"], None),
        ([t, "--again-at", "-1"], 2, ["--again-at -1: expected seconds"], None),
        ([t, "--at", "1", "--again-at", "0.5"], 2,
         ["--again-at 0.5 s is not after its start at 1 s"], None),
        ([t, "--loop", "0", "--end-at", "1", "--again-at", "2"], 2, ["an endless loop never does"],
         None),
        ([t, "--end-at", "0.05", "--again-at", "1"], 2, ["a voice with --end-at never does"], None),
        (["tone:440,1", "--loop-block", "0.5,2"], 2, ["the block must lie within the sound's 1 s"],
         None),
        (["tone:440,1", "--loop-block", "0.5,0.25"], 2, ["START before END"], None),
        (["--listener-face", "0,0,0", t], 2, ["--listener-face 0,0,0: expected directions"], None),
        (["--listener-face", "0,1,0", t], 2, ["an up direction as well"], None),
        (["--listener-face", "1,0,0,2,0,0", t], 2, ["not parallel"], None),
        (["--listener-pos", "1,0", t], 2, ["--listener-pos 1,0: expected X,Y,Z"], None),
        ([t] * 65, 2, ["65 sounds, but the provider plays at most 64 voices"], None),
        # The host and the provider fail: what failed by name, and what to do.
        (["--provider", "nothere.dll", t], 1, ["error 126, ERROR_MOD_NOT_FOUND",
                                               "nothere.dll (the player's folder)",
                                               "no such file"], None),
        (["--version", "--provider", "nothere.dll"], 1, ["ERROR_MOD_NOT_FOUND"], None),
        ([t], 1, ["DirectSoundCreate failed (0x80070057, DSERR_INVALIDPARAM)",
                  "./tools/audio-session.sh start"], {"PULSE_SERVER": "unix:/nonexistent"}),
    ]
    for args, code, texts, environment in cases:
        run = s.play(args, record=False, environment=environment)
        said = run.output + run.errors
        missing = [text for text in texts if text not in said]
        shown = " ".join(os.path.basename(a) for a in args[:12]) + (" ..." if len(args) > 12
                                                                     else "")
        s.check(run.exit_code == code and not missing,
                f"{shown}: exit {run.exit_code} (expected {code})"
                + (f"; missing {missing} from {said.strip()[:800]!r}" if missing else ""))


@scenario
def damaged_files(s):
    """A WAV file that cannot be played as its headers claim is refused with a
    message that names it, exit status 2, before the provider sees it; one
    whose data chunk runs past its end plays the whole samples that are there
    and warns; one in the extensible format holding PCM or floating point
    plays. Each run has a time limit, so that a hang fails the test."""
    fmt = chunk(b"fmt ", fmt_body())
    half_second = tone_data(440.0, 0.5, 22050, 16)
    short = half_second[:200]
    played = ["voice 1 end of sample"]
    cases = [  # name, bytes, exit code, what it says besides its name, seconds heard
        ("shorter than the RIFF header", b"RIFF\x04\x00\x00\x00WAV", 2,
         ["11 bytes, shorter than a RIFF header"], None),
        ("a chunk size that wraps the walk", riff(fmt, chunk(b"LIST", b"", 0xFFFFFFF7),
                                                   chunk(b"data", short)), 2,
         ['"LIST" chunk claims 4294967287 bytes but only 208 are left'], None),
        ("a chunk past the end", riff(fmt, chunk(b"LIST", b"INFO", 1000)), 2,
         ['"LIST" chunk claims 1000 bytes but only 4 are left'], None),
        ("a format chunk past the end", riff(chunk(b"fmt ", fmt_body()[:8], 16)), 2,
         ['"fmt " chunk claims 16 bytes but only 8 are left'], None),
        ("a format chunk of 14 bytes", riff(chunk(b"fmt ", fmt_body()[:14]),
                                            chunk(b"data", short)), 2,
         ["format chunk of 14 bytes"], None),
        ("block align 1 for 16 bits", riff(chunk(b"fmt ", fmt_body(block=1)),
                                           chunk(b"data", short)), 2,
         ["block align 1 for mono 16-bit samples"], None),
        ("block align 2 for 8 bits", riff(chunk(b"fmt ", fmt_body(bits=8, block=2)),
                                          chunk(b"data", short)), 2,
         ["block align 2 for mono 8-bit samples"], None),
        ("12 bits in 2 bytes", riff(chunk(b"fmt ", fmt_body(bits=12, block=2)),
                                    chunk(b"data", short)), 2, ["12-bit samples"], None),
        ("rate 2^31-1", riff(chunk(b"fmt ", fmt_body(rate=2**31 - 1)), chunk(b"data", short)),
         2, ["sample rate 2147483647 Hz"], None),
        ("rate 0", riff(chunk(b"fmt ", fmt_body(rate=0)), chunk(b"data", short)), 2,
         ["sample rate 0 Hz"], None),
        ("rate 99", riff(chunk(b"fmt ", fmt_body(rate=99)), chunk(b"data", short)), 2,
         ["sample rate 99 Hz"], None),
        ("rate 200001", riff(chunk(b"fmt ", fmt_body(rate=200001)), chunk(b"data", short)), 2,
         ["sample rate 200001 Hz"], None),
        ("rate 100", riff(chunk(b"fmt ", fmt_body(rate=100)), chunk(b"data", short)), 0,
         played, None),
        # 8-bit: 16-bit data at 200,000 Hz is too fast to stream.
        ("rate 200000", riff(chunk(b"fmt ", fmt_body(rate=200000, bits=8)), chunk(b"data", short)),
         0, played, None),
        ("data claimed 4 times as long, and an odd byte",
         riff(fmt, chunk(b"data", half_second + b"\x01", 4 * len(half_second))), 0,
         [f"warning: {{}}: the data chunk claims {4 * len(half_second)} bytes but the file "
          f"holds only {len(half_second) + 1}"] + played, 0.5),
        ("data size 0xFFFFFFFF", riff(fmt, chunk(b"data", short, 0xFFFFFFFF)), 0,
         ["claims 4294967295 bytes but the file holds only 200"] + played, None),
        ("extensible, 16-bit mono PCM", riff(chunk(b"fmt ", extensible_body()),
                                             chunk(b"data", half_second)), 0,
         ["16-bit 22050 Hz, 0.50 s, extensible format"] + played, 0.5),
        ("extensible, 8-bit mono PCM",
         riff(chunk(b"fmt ", extensible_body(bits=8, valid_bits=8)),
              chunk(b"data", tone_data(440.0, 0.1, 22050, 8))), 0, played, None),
        ("extensible, 12 valid bits in 16", riff(chunk(b"fmt ", extensible_body(valid_bits=12)),
                                                 chunk(b"data", short)), 0, played, None),
        ("extensible, float", riff(chunk(b"fmt ", extensible_body(bits=32, sub_format=3)),
                                   chunk(b"data", short)), 0,
         ["32-bit float 22050 Hz, 0.002 s, extensible format, converted on load"] + played, None),
        ("extensible, stereo", riff(chunk(b"fmt ", extensible_body(channels=2)),
                                    chunk(b"data", short)), 0,
         ["(the mean of its 2 channels)"] + played, None),
        ("extensible, a-law", riff(chunk(b"fmt ", extensible_body(bits=8, sub_format=6)),
                                   chunk(b"data", short)), 2,
         ["not PCM data (format tag 6)", "Convert it with: sox"], None),
        ("extensible, format chunk of 18 bytes", riff(chunk(b"fmt ", extensible_body(size=18)),
                                                      chunk(b"data", short)), 2,
         ["extensible format chunk of 18 bytes; it needs 40"], None),
        ("extensible, unknown sub-format", riff(chunk(b"fmt ", extensible_body(
            guid_tail=bytes(14))), chunk(b"data", short)), 2, ["unknown sub-format"], None),
        ("extensible, 20 valid bits in 16", riff(chunk(b"fmt ", extensible_body(valid_bits=20)),
                                                 chunk(b"data", short)), 2,
         ["20 valid bits in 16-bit samples"], None),
    ]
    for number, (name, contents, code, fragments, seconds) in enumerate(cases, 1):
        path = s.file(f"damaged{number}.wav")
        with open(path, "wb") as f:
            f.write(contents)
        run = s.play([path], record=seconds is not None, timeout=30)
        said = run.output + run.errors
        missing = [t for t in [path] + [t.format(path) for t in fragments] if t not in said]
        # The player names the provider once it has loaded it.
        late = code == 2 and re.search(r"^provider ", run.output, re.M)
        s.check(run.exit_code == code and not missing and not late,
                f"{name}: exit {run.exit_code} (expected {code})"
                + (f"; missing {missing} from {said.strip()[:600]!r}" if missing else "")
                + ("; refused only after the provider was loaded" if late else ""))
        if seconds is not None and run.exit_code == code:
            sounds = run.recording.sounds()
            s.check(len(sounds) == 1 and abs(sounds[0][1] - sounds[0][0] - seconds) < 0.06,
                    f"{name}: heard for {seconds} s "
                    f"({[round(b - a, 3) for a, b, _ in sounds]})")


@scenario
def start_lines(s):
    """Each start line says what the provider holds for the voice: its
    position (where an orbit starts), volume, rate, loop count and block,
    distances, obstruction, occlusion, facing and cone; --verbose adds every
    call to the provider, and with it the settings."""
    cases = [  # voice options, what its start line says
        ([], "at (0, 0, 1); volume 127, rate 22050 Hz, plays once"),
        (["--orbit", "2,4"], "at (0, 0, 2), circling at radius 2 and height 0, a turn every 4 s "
         "(ahead, right, behind, left);"),
        (["--orbit", "3,-4,1"], "at (0, 1, 3), circling at radius 3 and height 1, a turn every "
         "4 s (ahead, left, behind, right);"),
        (["--pos", "1,2,-3", "--volume", "64"], "at (1, 2, -3); volume 64,"),
        (["--velocity", "1,0,0"], "moving (1, 0, 0) per second;"),
        (["--rate", "44100"], "rate 44100 Hz"),
        (["--loop", "3", "--loop-block", "0.25,0.75"],
         "plays 3 times, the loop from 0.250 s to 0.750 s of the data (bytes 11026 to 33076)"),
        (["--loop", "0", "--end-at", "0.3", "--loop-block", "0.5,end"],
         "loops endlessly, the loop from 0.500 s to the end of the data (from byte 22050)"),
        ([], "; distances 200 to 1, obstruction 0, occlusion 0, facing (0, 0, 1), cone 360 to "
             "360 degrees, volume 127 outside"),
        (["--distances", "50,2", "--obstruction", "0.25", "--occlusion", "0.5", "--face",
          "1,0,0", "--cone", "30,90,64"],
         "; distances 50 to 2, obstruction 0.25, occlusion 0.5, facing (1, 0, 0), cone 30 to 90 "
         "degrees, volume 64 outside"),
        (["--rate-at", "0.25,44100", "--rate-at", "0.1,11025"],
         "plays once, rate 11025 Hz at 0.100 s, rate 44100 Hz at 0.250 s;"),
    ]
    args = []
    for extra, _ in cases:
        args += ["tone:440,1"] + extra
    run = s.play(["--verbose", "--duration", "0.3"] + args, record=False)
    s.exited(run)
    lines = {int(m.group(1)): m.group(2) for m in
             re.finditer(r"^\s*\d+\.\d+ s\s+voice (\d+) starts: (.*)$", run.output, re.M)}
    for voice, (extra, text) in enumerate(cases, 1):
        line = lines.get(voice, "")
        s.check(text in line, f"{' '.join(extra) or 'defaults'}: says {text!r}"
                + ("" if text in line else f" (it said {line!r})"))
    calls = ["Y3D_set_3D_sample_volume(voice 4, 64)", "Y3D_set_3D_position(voice 2, 0, 0, 2)",
             "Y3D_set_3D_sample_loop_block(voice 7, 11026, 33076)", "Y3D_start_3D_sample(voice 1)",
             "Y3D_end_3D_sample(voice 8)", "Y3D_activate(0) -> 0",
             "Y3D_3D_position(voice 2, out 0, out 0, out 2)",
             "Y3D_3D_sample_distances(voice 10, out 50, out 2)"]
    missing = [c for c in calls if c not in run.output]
    s.check(not missing, "--verbose shows the provider's calls"
            + (f" (missing {missing})" if missing else ""))
    s.check(re.search(r"^ +0\.\d{3} s {4}Y3D_end_3D_sample\(voice 8\)$", run.output, re.M)
            and re.search(r"^   setup    Y3D_activate\(1\) -> 0$", run.output, re.M),
            "each call shows its scene time, or that it came before the scene")
    quiet = s.play(["tone:440,0.1"], record=False)
    s.check("Y3D_" not in quiet.output, "without --verbose no calls are shown")


@scenario
def listener(s):
    """--listener-pos and --listener-face move and turn the listener: a voice
    one unit to the listener's left is heard on the left however the
    listener stands, and on the right when it faces the other way."""
    cases = [  # scene options, voice position, side heard, what the player says of the listener
        (["--listener-pos", "2,0,0"], "1,0,0", "left", "listener at (2, 0, 0) facing (0, 0, 1)"),
        (["--listener-face", "1,0,0"], "0,0,1", "left", "facing (1, 0, 0), up (0, 1, 0)"),
        (["--listener-face", "-1,0,0"], "0,0,1", "right", "facing (-1, 0, 0)"),
        (["--listener-pos", "0,5,0", "--listener-face", "0,0,1,0,-1,0"], "1,5,0", "left",
         "listener at (0, 5, 0) facing (0, 0, 1), up (0, -1, 0)"),
    ]
    for options, position, side, said in cases:
        run = s.play(options + ["tone:880,0.5", "--pos", position])
        name = " ".join(options)
        s.check(run.exit_code == 0 and said in run.output,
                f"{name}: exit {run.exit_code}, says {said!r}"
                + ("" if said in run.output else f" ({run.output.strip()!r})"))
        sounds = run.recording.sounds()
        if not s.check(len(sounds) == 1, f"{name}: one sound heard ({len(sounds)})"):
            continue
        a, b, _ = sounds[0]
        balance = run.recording.balance(a + 0.1, b - 0.1)
        low, high = (15.0, 200.0) if side == "right" else (-200.0, -15.0)
        s.between(f"{name}: a voice at {position} on the {side}: right minus left", balance, low,
                  high, " dB")


@scenario
def interrupt(s):
    """Ctrl-C ends the scene at once and cleanly: the voice that plays is
    ended (no end report), the provider deactivated, the player says it was
    interrupted and exits with status 130; the sound stops with it."""
    run = s.play(["--verbose", "tone:440,6", "tone:660,1", "--at", "4"], interrupt_after=1.0)
    s.exited(run, 130)
    said = run.output + run.errors
    after = run.output.partition("interrupted")[2]
    s.check("interrupted: 1 voice ended" in run.output and "player: interrupted" in said,
            "it says that it was interrupted")
    s.check("Y3D_end_3D_sample(voice 1)" in run.output.partition("interrupted")[0]
            and "Y3D_activate(0) -> 0" in after and "Y3D_shutdown()" in after,
            "the playing voice was ended, then the provider deactivated and shut down")
    s.check("voice 2 starts" not in run.output, "the voice still to come never started")
    s.check(not run.reports, f"no end report ({run.reports})")
    sounds = run.recording.sounds()
    if s.check(len(sounds) == 1, f"one sound heard ({len(sounds)})"):
        a, b, _ = sounds[0]
        s.between("heard until the Ctrl-C", b - a, 0.9, 1.6, " s")


@scenario
def converted_files(s):
    """A sound designer's files play: 24-bit, float and stereo WAVs are
    converted on load to 16-bit mono, a stereo file's channels by their mean,
    as the start line says; each is heard at the level of the same tone in
    16 bits (a stereo file silent on one side at half of it), at its pitch."""
    files = [  # name, bits, format tag, channels, expected level against the reference
        ("reference", 16, 1, 1, 0.0, "16-bit 44100 Hz, 1.00 s)"),
        ("24-bit", 24, 1, 1, 0.0, "24-bit 44100 Hz, 1.00 s, converted on load to 16-bit mono)"),
        ("float", 32, 3, 1, 0.0, "32-bit float 44100 Hz, 1.00 s, converted on load"),
        ("stereo", 16, 1, 2, 0.0, "stereo, 1.00 s, converted on load to 16-bit mono (the mean of "
         "its 2 channels)"),
        ("stereo, left only", 24, 1, 2, -6.02, "24-bit 44100 Hz stereo"),
    ]
    args = []
    for i, (name, bits, tag, channels, _, _) in enumerate(files):
        path = s.file(f"{name.replace(' ', '').replace(',', '-')}.wav")
        if name == "stereo, left only":
            tone = tone_data(880.0, 1.0, 44100, bits)
            width = bits // 8
            data = b"".join(tone[k:k + width] + bytes(width) for k in range(0, len(tone), width))
            with open(path, "wb") as f:
                f.write(riff(chunk(b"fmt ", fmt_body(44100, bits, 2)), chunk(b"data", data)))
        elif tag == 3:
            data = struct.pack("<44100f", *[0.5 * math.sin(2 * math.pi * 880.0 * k / 44100)
                                            for k in range(44100)])
            with open(path, "wb") as f:
                f.write(riff(chunk(b"fmt ", fmt_body(44100, 32, 1, 3)), chunk(b"data", data)))
        else:
            tone_file(path, 880.0, 1.0, 44100, bits, channels)
        args += [path, "--at", f"{1.5 * i}"]
    run = s.play(args)
    s.exited(run)
    found = s.heard(run, {i + 1: 1.0 for i in range(len(files))})
    if 1 not in found:
        return
    rec = run.recording
    reference = rec.level(found[1][0] + 0.2, found[1][0] + 0.8)
    for voice, (name, _, _, _, expected, said) in enumerate(files, 1):
        line = next((l for l in run.output.splitlines() if f"voice {voice} starts" in l), "")
        s.check(said in line, f"{name}: the start line says {said!r}"
                + ("" if said in line else f" (it said {line!r})"))
        if voice not in found:
            continue
        start, end, _ = found[voice]
        s.near(f"{name}: length", end - start, 1.0, 0.06, " s")
        s.near(f"{name}: level against the 16-bit mono tone",
               rec.level(start + 0.2, start + 0.8) - reference, expected, 0.5, " dB")
        s.near(f"{name}: pitch", rec.frequency(start + 0.1, end - 0.1), 880.0, 2.0, " Hz")
    s.reported_once(run, range(1, len(files) + 1))


@scenario
def info(s):
    """--info says what a scene would play through and exits 0: the
    provider's name, version and attributes, the host preferences it reads
    (--pref applied first), the DirectSound device and primary buffer's
    format, and the speaker type activation sets; with waveOut chosen it says
    there is no DirectSound yet."""
    cases = [  # arguments, what it says
        (["--info"], ["provider Sorvane 1.3 (0x103): ", "sorvane.dll",
                      "attribute Name: Sorvane", "attribute Version: 1.3 (0x103)",
                      "attribute Maximum supported samples: ",
                      "  2 = 127: a voice's default volume", "  18 = 1: DirectSound calls",
                      "  37 = 1: a primary buffer with 3D control",
                      "  38 = 0: waveOut instead of DirectSound",
                      "output: DirectSound", "DirectSound device: ",
                      "primary buffer: 44100 Hz, 16-bit, 2 channels, PCM",
                      "speaker type: activation sets 0, stereo"]),
        (["--info", "--pref", "38=1", "--pref", "2=90"],
         ["  2 = 90: ", "  38 = 1: ", "output: waveOut, as preference 38 asks"]),
    ]
    for args, texts in cases:
        run = s.play(args, record=False)
        said = run.output + run.errors
        missing = [t for t in texts if t not in said]
        s.check(run.exit_code == 0 and not missing,
                f"{' '.join(args)}: exit {run.exit_code}"
                + (f"; missing {missing} from {said.strip()[:1200]!r}" if missing else ""))
    run = s.play(["--info", "tone:440,0.5"])
    s.check(run.exit_code == 0 and " starts: " not in run.output and not run.recording.sounds(),
            "with a sound named as well it plays nothing")


@scenario
def trace(s):
    """--trace shows the provider's trace as it comes: with the voice's buffer
    lost for good (the fault-injecting DirectSound), the lines say it was
    lost and restored, that its Lock failed with the lost result by name, and
    that the voice was given up, before its end report; without --trace the
    same scene shows none."""
    environment = {"VYR32_DSOUND": "fault_dsound.dll",
                   # The voice's buffer is the second: activation makes one first.
                   "FAULT_DSOUND_FAULTS": "lost buffer=2 after=300 restore=fails"}
    run = s.play(["--trace", "tone:440,3"], record=False, environment=environment)
    lines = [line for line in run.output.splitlines() if line.startswith("trace: ")]
    expected = ["trace: sorvane: voice 0: buffer lost at Lock, Restore answered ",
                "trace: sorvane: voice 0: Lock failed: DSERR_BUFFERLOST (0x88780096)",
                "trace: sorvane: voice 0: given up and ended: DirectSound took none of its data"]
    missing = [e for e in expected if not any(line.startswith(e) for line in lines)]
    s.check(run.exit_code == 0 and not missing,
            f"--trace: exit {run.exit_code}; {len(lines)} lines"
            + (f"; missing {missing} from {run.output.strip()[:1500]!r}" if missing else ""))
    output = run.output.splitlines()
    given_up = [i for i, line in enumerate(output) if "given up and ended" in line]
    reported = [i for i, line in enumerate(output) if "voice 1 end of sample" in line]
    s.check(len(given_up) == 1 and len(reported) == 1 and given_up[0] < reported[0],
            "the give-up is traced once, before the end report")
    run = s.play(["tone:440,3"], record=False, environment=environment)
    s.check(run.exit_code == 0 and "trace: " not in run.output,
            "without --trace no trace line shows")


@scenario
def progress(s):
    """With --progress (on a terminal, by itself) the elapsed time is written
    over itself on one line, rising, and blanked before each line the player
    prints; into a file without it, or with --quiet, there is none."""
    run = s.play(["--progress", "tone:440,1.5", "tone:660,0.3", "--at", "0.8"], record=False)
    s.exited(run)
    with open(s.file(f"run{s.runs}.out"), "rb") as f:
        raw = f.read().replace(b"\r\n", b"\n").decode()
    times = [float(t) for t in re.findall(r"\r\s*(\d+\.\d) s  playing", raw)]
    s.check(len(times) >= 10, f"the elapsed time shown {len(times)} times (expected 10 or more)")
    s.check(times == sorted(times) and times and times[-1] >= 1.4,
            f"the elapsed time rises to the scene's end ({times[:3]} ... {times[-3:]})")
    lines = raw.split("\n")
    starts = [l for l in lines if "voice 2 starts" in l]
    s.check(len(starts) == 1 and re.search(r"\r\s*\r\s*0\.8\d\d s  voice 2 starts", starts[0]),
            f"the line is blanked before the next one ({starts!r:.200})")
    s.check(re.search(r"\r +\r$", raw), "the last thing written blanks it")
    for extra in ([], ["--progress", "--quiet"]):
        run = s.play(extra + ["tone:440,0.3"], record=False)
        with open(s.file(f"run{s.runs}.out"), "rb") as f:
            raw = f.read().replace(b"\r\n", b"\n")
        s.check(run.exit_code == 0 and b"\r" not in raw and b"playing" not in raw,
                f"{' '.join(extra) or 'into a file'}: no elapsed time")


@scenario
def recording(s):
    """player/play.py --output plays and records in one step: time 0 in the
    file is the scene's time 0, so that each voice is heard within 20 ms of
    its --at, and the file holds the scene to its end."""
    starts = [0.3, 1.15, 2.0]
    args = []
    for i, at in enumerate(starts):
        args += [f"tone:{500 + 250 * i},0.5", "--at", f"{at}", "--pos", f"{i - 1},0,1"]
    wav = s.file("scene.wav")
    if os.path.exists(wav):
        os.remove(wav)
    with open(s.file("play.out"), "w") as out, open(s.file("play.err"), "w") as err:
        code = subprocess.run([sys.executable, os.path.join(ROOT, "player", "play.py"),
                               "--session", os.path.dirname(os.path.dirname(s.folder)),
                               "--build", s.build, "--output", wav] + args,
                              stdout=out, stderr=err, timeout=120).returncode
    s.check(code == 0, f"play.py exit code {code}")
    if not s.check(os.path.exists(wav), "the file was written"):
        return
    sounds = Recording(wav).sounds()
    s.check(len(sounds) == len(starts), f"{len(starts)} sounds heard ({len(sounds)})")
    for at, sound in zip(starts, sounds):
        s.near(f"voice started at {at} s: heard from", sound[0], at, 0.02, " s")
    if sounds:
        s.between("the file ends after the last voice", Recording(wav).seconds - sounds[-1][1],
                  0.3, 1.5, " s")


@scenario
def scene_file(s):
    """A scene file of five voices with twenty timed changes plays as its
    printed timeline says: each stop, resume and end where the recording
    hears it, the moves, the volume and the rate change as they were set;
    --dry-run prints the timeline alone, and a mistake in the file names the
    file and the line."""
    scene = os.path.join(HERE, "scenes", "five_voices.scene")
    play = [sys.executable, os.path.join(ROOT, "player", "play.py"),
            "--session", os.path.dirname(os.path.dirname(s.folder)), "--build", s.build]
    dry = subprocess.run(play + ["--scene", scene, "--dry-run"], capture_output=True, text=True,
                         timeout=60)
    timeline = [(float(m.group(1)), m.group(2)) for m in
                re.finditer(r"^  at +(\d+\.\d+) s  (.*)$", dry.stdout, re.M)]
    changes = [e for e in timeline if " starts" not in e[1]]
    s.check(dry.returncode == 0 and len(timeline) == 25 and len(changes) == 20
            and "provider" not in dry.stdout,
            f"--dry-run prints the timeline alone: {len(timeline)} events, {len(changes)} "
            f"changes, exit {dry.returncode}")
    wav = s.file("scene.wav")
    if os.path.exists(wav):
        os.remove(wav)
    run = subprocess.run(play + ["--output", wav, "--scene", scene], capture_output=True,
                         text=True, timeout=120)
    s.check(run.returncode == 0 and run.stdout.startswith(dry.stdout),
            f"the run prints the same timeline first, then plays: exit {run.returncode}")
    if not s.check(os.path.exists(wav), "the file was written"):
        return
    recording = Recording(wav)
    # Heard from each start or resume to the next stop, silencing or end.
    heard = [(0.0, 1.5), (2.0, 2.5), (3.0, 4.0), (4.5, 5.0), (5.5, 6.0), (6.5, 7.0),
             (7.5, 9.0), (9.5, 10.0), (10.5, 11.0)]
    sounds = recording.sounds()
    s.check(len(sounds) == len(heard), f"{len(heard)} sounds heard ({len(sounds)})")
    for (start, end), (a, b, _) in zip(heard, sounds):
        s.near(f"heard from {start} s", a, start, 0.06, " s")
        s.near(f"heard until {end} s", b, end, 0.06, " s")
    s.between("voice 1 on the left, then", recording.balance(0.6, 0.95), -200.0, -6.0, " dB")
    s.between("on the right", recording.balance(1.1, 1.45), 6.0, 200.0, " dB")
    s.near("voice 2 at volume 64 from 3.5 s", recording.level(3.55, 3.95)
           - recording.level(3.05, 3.45), -6.0, 1.5, " dB")
    s.near("voice 4 at half its rate from 8 s", recording.frequency(8.05, 8.45), 275.0, 5.0, " Hz")

    bad = s.file("bad.scene")
    cases = [  # the file's lines, what the error says
        ("voice tone:440,1\n  0.5 volum 3\n", "bad.scene:2: volum: not a change of a voice"),
        ("voice tone:440,1\n  at 1\n  0.5 stop\n",
         "bad.scene:3: tone:440,1: a change at 0.5 s is not after its start at 1 s"),
        ("duration 5\nvoice tone:440,1\n  volume 300\n",
         "bad.scene:3: --volume 300: expected a volume"),
        ("0.5 pos 1,0,0\n", "bad.scene:1: a timed change belongs to a voice or the listener"),
    ]
    for text, said in cases:
        with open(bad, "w") as f:
            f.write(text)
        refused = subprocess.run(play + ["--scene", bad], capture_output=True, text=True,
                                 timeout=60)
        s.check(refused.returncode == 2 and said in refused.stderr,
                f"{said.split(': ', 1)[0]}: refused with {said!r} ({refused.stderr.strip()!r})")


# ---- running ----------------------------------------------------------------


def run_scenarios(description, table, kind=Scenario, prefix=""):
    """The command line of a script of scenarios: each named one runs as
    table[name](s) on a new kind (a Scenario) whose results are in the
    session's results/PREFIX+NAME."""
    environment = functools.cache(session_environment)  # asked of the session once

    def run(name, build, session, options):
        began = time.monotonic()
        s = kind(prefix + name, build, session, environment(session))
        table[name](s)
        print(f"  ({time.monotonic() - began:.1f} s; recordings in {s.folder})")
        return s

    return run_table(description, table, run)


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
