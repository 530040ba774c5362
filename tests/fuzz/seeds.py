#!/usr/bin/env python3
"""Writes the fuzz target's seed inputs into tests/fuzz/corpus/ and the
programs of past findings into tests/fuzz/regressions/.

Each is a short program in the target's input language (see
driver/steps.cpp and driver/entries.cpp: run_step and run_entry read it
front to back), chosen to
start the fuzzer on the roads that matter: voices bound, started and played
to their end, loops, lost buffers and DirectSound failing for good, the
clock's wrap, a held voice, handles that are no voice, bindings refused or
failed. The operation codes come from operations.def, the list the target is
built from, so the programs keep their meaning when operations change. Other
inputs the fuzzer found and left in these folders stay in place.
"""
import os
import re
import struct

here = os.path.dirname(os.path.abspath(__file__))


def operation_codes():
    """Each operation's first code, numbered as the target numbers them."""
    codes = {"STEP": {}, "ENTRY": {}}
    next_code = {"STEP": 0, "ENTRY": 0}
    with open(os.path.join(here, "operations.def")) as f:
        for line in f:
            m = re.match(r"\s*(STEP|ENTRY)\((\w+),\s*(\d+)\)", line)
            if m:
                kind, name, weight = m.group(1), m.group(2), int(m.group(3))
                codes[kind][name] = next_code[kind]
                next_code[kind] += weight
    return codes


codes = operation_codes()
STEP = codes["STEP"]
ENTRY = codes["ENTRY"]


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def big(v):
    """An int_from() or rate_from() argument read as a full 32-bit value."""
    return bytes([250]) + u32(v)


def step(name, *args):
    return bytes([STEP[name]]) + b"".join(args)


def entry(name, *args):
    return step("CALL", bytes([ENTRY[name]]), *args)


def activate(on=True):
    return entry("ACTIVATE", bytes([1, 1 if on else 0]))


def data(length, bits16=True, rate=None, no_info=False):
    """bind_data's arguments: PCM, mono, 16 or 8 bits, 22050 Hz unless
    another rate is given, the length as a u32, data present."""
    rate_bytes = bytes([0]) if rate is None else big(rate)
    return (bytes([248 if no_info else 0, 0, 0 if bits16 else 1]) + rate_bytes
            + bytes([200]) + u32(length) + bytes([100]))


def road(length, bits16=True, rate=None):
    return entry("ROAD", data(length, bits16, rate))


def play(ticks=48, cursor_step=4410):
    return step("PLAY", bytes([(ticks - 1) % 48]), big(cursor_step - 1))


def slot(i):
    return bytes([i])


# Handles that are no voice (sample_from, object_from).
NULL_HANDLE = bytes([240])
LISTENER_HANDLE = bytes([248])
STRAY_RECORD = bytes([250])


def inside_slot(i, byte):
    return bytes([252, i, byte])


STRAY_OBJECT = bytes([196])  # 196 % 8 == 4


def inside_slot_object(i, word):
    return bytes([197, i, word])  # 197 % 8 == 5


def fault_for_good(i, which, result_index=0):
    """fail_for_good: 0 Lock, 1 Play, 2 GetCurrentPosition, 3 all three, 4 recover."""
    return step("FAIL_FOR_GOOD", slot(i), bytes([which, result_index]))


# inject_fault targets: 0 DirectSound, 1 the primary buffer, 2 a buffer,
# 4 CreateSoundBuffer without a buffer, 5 a 3D query without an interface.
def create_fails(times=1):
    # CreateSoundBuffer, E_FAIL, a run of `times`.
    return step("FAULT", bytes([0, 0, 1, 3, times - 1]))


def create_without_buffer(times=1):
    return step("FAULT", bytes([4, 32 + times - 1]))


def query_without_interface(times=1, fails=False):
    return step("FAULT", bytes([5, 32 + times - 1, 1 if fails else 0]) + (bytes([1]) if fails else b""))


HALF = 16384
WHOLE = 32768
FAULT_RESULTS = {"lost": 0, "fail": 1, "invalid": 2, "no_driver": 3, "success_1": 4,
                 "success_16": 5, "ok": 6}


def result_of(name):
    """fault_result's bytes for a named result."""
    return bytes([FAULT_RESULTS[name]])


def place(at):
    """lock_place: None is a null address, 0 or 1 the first or second half,
    ("at", n) the byte offset n (a multiple of 8)."""
    if at is None:
        return bytes([0])
    if at in (0, 1):
        return bytes([16 + at])
    return bytes([128]) + u16(at[1] // 8)


def lock_answer(kind, count=HALF, result=None, first=0, second=None, lengths=b""):
    """One answer of lock_answers. kind: 0 as asked, 1 split (lengths: u16),
    2 the half in two, 3 adds up by wrapping (lengths: a lock_length), 4 a
    first length alone, 5 half and a second length, 6 two lengths."""
    return (bytes([0 if count == WHOLE else 1])
            + (bytes([1]) if result is None else bytes([0]) + result_of(result))
            + bytes([kind]) + lengths + place(first) + place(second))


# lock_length's choices: 5 is 0xFFFFF000 less a byte, 4 past the count.
WRAPPING = bytes([5, 0])
LONG = bytes([4, 7])


def lock_answers(buffer, *answers, repeats=None):
    if repeats is not None:
        return step("LOCK_ANSWERS", bytes([buffer, 248]), u16(repeats - 1), answers[0])
    return step("LOCK_ANSWERS", bytes([buffer, len(answers) - 1]), *answers)


def cursor_answers(buffer, count, step_bytes, kinds):
    """count reads of a buffer: kinds[i] is None for the cursor moving on by
    the step, or the bytes of one of cursor_answers' other choices."""
    out = bytes([buffer, count - 1]) + step_bytes
    for k in kinds:
        out += bytes([1]) + (bytes([3]) if k is None else k)
    return step("CURSOR_ANSWERS", out)


seeds = {
    "play_to_end": activate() + road(10000) + road(3000, False) + play() + play() + play()
    + activate(False),
    "many_voices": activate() + b"".join(road(2000 + 977 * i, i % 2 == 0) for i in range(12))
    + play() * 4 + activate(False),
    "loop_block": activate() + road(40000)
    + entry("LOOPS", slot(0), big(3))
    + entry("LOOP_BLOCK", slot(0), big(1001), big(30000))
    + play() * 5 + activate(False),
    "loop_forever": activate() + road(5000)
    + entry("LOOPS", slot(0), big(0))
    + entry("LOOP_BLOCK", slot(0), big(6000), big(2000))
    + play() * 3 + activate(False),
    "offset_past_end": activate() + road(5000)
    + entry("OFFSET", slot(0), big(5001)) + play() * 3 + activate(False),
    "rate_zero": activate() + road(5000)
    + entry("RATE", slot(0), big(0)) + play() * 3 + activate(False),
    # Lock of buffer 2 (the first voice's: the first is the capability test's)
    # keeps answering DSERR_BUFFERLOST.
    "endless_lost_buffer": activate() + road(20000)
    + step("FAULT", bytes([2, 1, 0, 0, 0])) + play(10)
    + entry("STOP", slot(0)) + entry("START", slot(0)) + activate(False),
    "lost_buffer_runs": activate() + road(20000)
    + step("FAULT", bytes([2, 1, 3, 0, 3, 5])) + step("FAULT", bytes([2, 1, 2, 0, 3, 2]))
    + play() * 2 + activate(False),
    "clock_wrap": activate() + step("JUMP_CLOCK", bytes([1, 0xF0, 0x00])) + road(9000)
    + play() * 3 + activate(False),
    "held_voice": activate() + road(8000)
    + step("HOLD", bytes([0, 3, 0, 1, ENTRY["START"], 0]))
    + step("HOLD", bytes([0, 2, 1, 1, ENTRY["ACTIVATE"], 1, 0])),
    # Deactivation waits at voice 10, which "another thread" holds; meanwhile
    # a second host thread allocates a voice deactivation has freed and binds
    # data to it, or activates and deactivates.
    "bind_during_deactivation": activate() + road(4000) + road(5000)
    + step("HOLD", bytes([10, 3, 1, 0, ENTRY["ACTIVATE"], 1, 0]))
    + bytes([ENTRY["ROAD"]]) + data(3000) + activate() + activate(False),
    "activate_during_deactivation": activate() + road(4000)
    + step("HOLD", bytes([5, 3, 1, 0, ENTRY["ACTIVATE"], 1, 0]))
    + bytes([ENTRY["ACTIVATE"], 1, 1]) + activate()
    + step("HOLD", bytes([5, 3, 1, 0, ENTRY["ACTIVATE"], 1, 0]))
    + bytes([ENTRY["ACTIVATE"], 1, 0]) + activate(False),
    # A voice's end report, during an entry's wait for another voice, starts
    # the voice again.
    "end_report_restarts_during_wait": activate() + road(3000) + road(3000)
    + entry("EOS", u32(0), slot(0), bytes([255, 1, 0]))
    + step("JUMP_CLOCK", bytes([0]) + u16(5000))
    + step("HOLD", bytes([1, 5, 0, 1, ENTRY["START"], 1]))
    + play(20) + activate(False),
    "no_listener": step("FAULT", bytes([1, 1, 0])) + activate() + activate() + activate(False),
    "moving": activate() + road(30000)
    + entry("SET_VELOCITY_VECTOR", slot(0), bytes([2, 0, 4]))
    + entry("AUTO_UPDATE", slot(0), bytes([1])) + play() + activate(False),
    "reactivate": activate() + road(4000) + activate(False) + activate() + road(4000) + play()
    + activate(False),
    # Data longer than the buffer, twice over: the end comes by exhaustion.
    "long_play": activate() + road(100000) + entry("LOOPS", slot(0), big(2)) + play() * 12
    + activate(False),
    # The cursor crawls or stands: the end comes by time.
    "slow_cursor": activate() + road(10000) + play(48, 1) * 3 + activate(False),
    "standing_cursor": activate() + road(20000, False) + play(48, 32768) * 2 + activate(False),
    # A play at 1 Hz leaves a finish time far ahead; the next start at the
    # data's rate must not build on it.
    "finish_estimate_anew": activate() + road(8000)
    + entry("RATE", slot(0), big(1)) + entry("START", slot(0)) + play(2)
    + entry("RATE", slot(0), big(0)) + entry("START", slot(0)) + play(48, 32768)
    + activate(False),
    # DirectSound fails for good on a playing voice.
    "lock_fails_for_good": activate() + road(60000) + play(4) + fault_for_good(0, 0) + play()
    + activate(False),
    "play_fails_for_good": activate() + road(60000) + fault_for_good(0, 1, 1)
    + entry("START", slot(0)) + play() + activate(False),
    "cursor_fails_for_good": activate() + road(60000) + play(4) + fault_for_good(0, 2, 2)
    + play() + activate(False),
    "everything_fails_then_recovers": activate() + road(60000) + road(5000) + play(2)
    + fault_for_good(0, 3) + fault_for_good(1, 3, 3) + play(10) + fault_for_good(0, 4)
    + play() + activate(False),
    # Bindings that fail: the voice keeps neither data nor buffer, and the
    # data the host then frees is never read.
    "create_fails_then_start": activate() + create_fails() + road(8000)
    + entry("START", slot(0)) + entry("RESUME", slot(0)) + play() + activate(False),
    "create_without_buffer": activate() + create_without_buffer() + road(8000) + play()
    + activate(False),
    "query_without_interface": activate() + query_without_interface() + road(8000)
    + query_without_interface(fails=True) + road(9000) + play() + activate(False),
    "released_data": activate() + road(40000) + play(3) + entry("RELEASE", slot(0)) + play()
    + road(5000) + play(3) + road(5000) + play() + activate(False),
    "null_sample_info": activate() + road(6000) + entry("BIND", slot(0), data(5000, no_info=True))
    + play() + activate(False),
    # Rates a binding must refuse, and the rate setter on a playing voice.
    "absurd_rates": activate()
    + b"".join(road(3000, rate=r) for r in (0, 1, 99, 200001, 0x7FFFFFFF, -1, -22050))
    + road(3000, rate=100) + road(3000, rate=200000)
    + b"".join(entry("RATE", slot(7), big(r)) + play(3)
               for r in (0, 1, 99, 200001, 0x7FFFFFFF, -1))
    + play() + activate(False),
    # Handles that are no voice, to voice entries and to 3D entries.
    "foreign_handles": activate() + road(5000)
    + entry("START", LISTENER_HANDLE) + entry("VOLUME", inside_slot(0, 4), big(3))
    + entry("EOS", u32(0), STRAY_RECORD, bytes([0]))
    + entry("STATUS", inside_slot(0, 5)) + entry("RELEASE", LISTENER_HANDLE)
    + entry("BIND", inside_slot(0, 8), data(4000))
    + entry("SET_POSITION", STRAY_OBJECT, bytes([2, 2, 2]))
    + entry("AUTO_UPDATE", inside_slot_object(0, 4), bytes([1]))
    + entry("SET_VELOCITY_VECTOR", inside_slot_object(0, 2), bytes([2, 2, 2]))
    + play() + activate(False),
    # DirectSound answers a voice's locks every way a broken driver might:
    # two regions, wrapping lengths, null addresses, success codes other
    # than DS_OK, regions too long; then moves its cursor anywhere.
    "lock_answers_odd": activate() + road(60000) + play(4)
    + lock_answers(1, lock_answer(2, first=0, second=("at", 24576)),
                   lock_answer(3, lengths=WRAPPING, first=0, second=0),
                   lock_answer(0, first=None),
                   lock_answer(2, first=0, second=None),
                   lock_answer(0, result="success_1"),
                   lock_answer(4, lengths=LONG, first=0),
                   lock_answer(1, lengths=u16(100), first=("at", 8), second=("at", 16384)),
                   lock_answer(0, count=WHOLE, first=0))
    + play() * 2 + activate(False),
    "half_in_two_regions": activate() + road(100000)
    + lock_answers(1, lock_answer(2, first=0, second=("at", 8192)), repeats=600)
    + play() * 3 + activate(False),
    # Locks refused for good: the voice makes no progress and is given up.
    "lock_refused_for_long": activate() + road(100000) + play(4)
    + lock_answers(1, lock_answer(0, result="success_16"), repeats=600) + play() * 2
    + activate(False),
    # The clock set back while the voice is given no progress: the wait
    # begins again from then, no longer.
    "lock_refused_clock_set_back": activate() + step("JUMP_CLOCK", bytes([4]) + u32(1000000))
    + road(100000) + play(4)
    + lock_answers(1, lock_answer(0, result="success_16"), repeats=600) + play(10)
    + step("JUMP_CLOCK", bytes([4]) + u32(990000)) + play() * 2 + activate(False),
    "cursor_answers_wild": activate() + road(60000) + play(2)
    + cursor_answers(1, 32, big(9000), [None, None, bytes([0]) + u32(0xFFFFFFFF), None,
                                        bytes([1, 3]), None, bytes([2, 0]), bytes([2, 1])]
                     + [None] * 24)
    + play() + activate(False),
    # Every slot handed out and playing: the tick must reach the last.
    "all_slots": activate() + b"".join(road(3000 + 17 * i) for i in range(64)) + play(12)
    + activate(False),
    "listener_without_interface": step("FAULT", bytes([6, 32])) + activate() + road(4000)
    + play() + activate(False),
}

# Programs of inputs that once found a fault.
regressions = {
    # A voice heard out by time whose ticks then stop; the clock moves 2^31 ms
    # on, the rate changes: its status must stay done.
    "reached-estimate-after-clock-jump": activate() + road(3000) + play(6, 1)
    + step("JUMP_CLOCK", bytes([2]) + u32(0x80000000)) + entry("STATUS", slot(0))
    + entry("RATE", slot(0), big(11025)) + entry("STATUS", slot(0))
    + step("JUMP_CLOCK", bytes([2]) + u32(0x80000000)) + entry("STATUS", slot(0)),
    # The distances setter on a null handle, then a binding before activation.
    "null-handle-distances": entry("SET_DISTANCES", NULL_HANDLE, bytes([0, 162]), u16(0xFFFF))
    + entry("ROAD", slot(1), bytes([0x78, 0xC5, 0x61, 0x1F, 0x7F, 0x00])) + step("STREAM_TICK"),
}

for folder, programs in (("corpus", seeds), ("regressions", regressions)):
    path = os.path.join(here, folder)
    os.makedirs(path, exist_ok=True)
    for name, program in programs.items():
        with open(os.path.join(path, name), "wb") as f:
            # The first byte sets preference 18: 0 asks for the host lock.
            f.write(bytes([0]) + program)
