#!/usr/bin/env python3
"""Writes the fuzz target's seed inputs into tests/fuzz/corpus/.

Each seed is a short program in the target's input language (see
provider_fuzz.cpp: run_step and run_entry read it front to back), chosen to
start the fuzzer on the roads that matter: voices bound, started and played
to their end, loops, lost buffers, the clock's wrap, a held voice. The folder also keeps inputs the fuzzer
found that are worth starting from; this script leaves them in place.
"""
import os
import struct

# Step codes (run_step: first byte % 16).
STREAM, POSITION, CURSOR, CLOCK, FAULT, PREF, HOST_DS, HOLD, PLAY, ENTRY = 0, 1, 2, 3, 4, 5, 6, 7, 8, 10
# Entry codes (run_entry: next byte % 52).
ACTIVATE, ALLOCATE, RELEASE, START, STOP, RESUME, END, BIND = 5, 7, 9, 10, 12, 13, 14, 15
VOLUME, RATE, OFFSET, LOOPS, LOOP_BLOCK, STATUS = 17, 18, 19, 20, 21, 22
POSITION_SET, VELOCITY, AUTO_UPDATE, EOS, CONE, ROAD = 28, 30, 36, 37, 44, 46


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def big(v):
    """An int_from() argument read as a full 32-bit value."""
    return bytes([250]) + u32(v)


def activate(on=True):
    return bytes([ENTRY, ACTIVATE, 1, 1 if on else 0])


def data(length, bits16=True, rate_index=0):
    # format PCM, mono, 16 or 8 bits, a usual rate, the length as a u32, data present
    return bytes([0, 0, 0 if bits16 else 1, rate_index, 200]) + u32(length) + bytes([100])


def road(length, bits16=True):
    return bytes([ENTRY, ROAD]) + data(length, bits16)


def play(ticks=48, step=4410):
    return bytes([PLAY, (ticks - 1) % 48]) + big(step - 1)


def entry(code, *args):
    return bytes([ENTRY, code]) + b"".join(args)


def slot(i):
    return bytes([i])


seeds = {
    "play_to_end": activate() + road(10000) + road(3000, False) + play() + play() + play()
    + activate(False),
    "many_voices": activate() + b"".join(road(2000 + 977 * i, i % 2 == 0) for i in range(12))
    + play() * 4 + activate(False),
    "loop_block": activate() + road(40000)
    + entry(LOOPS, slot(0), big(3))
    + entry(LOOP_BLOCK, slot(0), big(1001), big(30000))
    + play() * 5 + activate(False),
    "loop_forever": activate() + road(5000)
    + entry(LOOPS, slot(0), big(0))
    + entry(LOOP_BLOCK, slot(0), big(6000), big(2000))
    + play() * 3 + activate(False),
    "offset_past_end": activate() + road(5000)
    + entry(OFFSET, slot(0), big(5001)) + play() * 3 + activate(False),
    "rate_zero": activate() + road(5000)
    + entry(RATE, slot(0), big(0)) + play() * 3 + activate(False),
    # Lock of buffer 2 (the first voice's: the first is the capability test's)
    # keeps answering DSERR_BUFFERLOST.
    "endless_lost_buffer": activate() + road(20000)
    + bytes([FAULT, 2, 1, 0, 0, 0]) + play(10) + entry(STOP, slot(0)) + entry(START, slot(0))
    + activate(False),
    "lost_buffer_runs": activate() + road(20000)
    + bytes([FAULT, 2, 1, 3, 0, 3, 5]) + bytes([FAULT, 2, 1, 2, 0, 3, 2]) + play() * 2
    + activate(False),
    "clock_wrap": activate() + bytes([CLOCK, 1, 0xF0, 0x00]) + road(9000) + play() * 3
    + activate(False),
    "held_voice": activate() + road(8000)
    + bytes([HOLD, 0, 3, 0, START, 0])
    + bytes([HOLD, 0, 2, 1, ACTIVATE, 1, 0]),
    # Deactivation waits at voice 10, which "another thread" holds; meanwhile
    # a second host thread allocates a voice deactivation has freed and binds
    # data to it.
    "bind_during_deactivation": activate() + road(4000) + road(5000)
    + bytes([HOLD, 10, 3, 1, 0, ACTIVATE, 1, 0]) + bytes([ROAD]) + data(3000)
    + activate() + activate(False),
    "no_listener": bytes([FAULT, 1, 1, 0]) + activate() + activate() + activate(False),
    "moving": activate() + road(30000) + entry(VELOCITY, slot(0)) + bytes([2, 0, 4])
    + entry(AUTO_UPDATE, slot(0), bytes([1])) + play() + activate(False),
    "reactivate": activate() + road(4000) + activate(False) + activate() + road(4000) + play()
    + activate(False),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, program in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        # The first byte sets preference 18: 0 asks for the host lock.
        f.write(bytes([0]) + program)
