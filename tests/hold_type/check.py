#!/usr/bin/env python3
"""A call that needs the voice held does not compile without the hold.

Compiles tests/hold_type/calls.cpp once for each case: the calls made with
the held voice (or, for deactivation's release, with the timers stopped)
must compile; the same calls with a plain voice, a held voice made by
anything but a hold, and a hold taken with a temporary voice must not.

    python3 tests/hold_type/check.py COMPILER ROOT
"""

import subprocess
import sys

HELD = [
    "buffer_reset(held)",
    "release_buffers(held)",
    "fill_half(held, 0, HALF_BUFFER_BYTES)",
    "buffer_play(held)",
    "release_buffers(voice, stopped)",
]
PLAIN = [
    "buffer_reset(voice)",
    "release_buffers(voice)",
    "fill_half(voice, 0, HALF_BUFFER_BYTES)",
    "buffer_play(voice)",
    "HELD_VOICE made(voice)",
    "HELD_VOICE copied(held)",
    "TIMERS_STOPPED made{}",
    # A hold refers to the voice it was taken with, which must outlive it.
    "const slot_hold temporary(voice_at(0))",
    "const service_hold temporary(voice_at(0))",
]


def compiles(compiler, root, call):
    command = [compiler, "-std=c++20", "-fsyntax-only", f"-I{root}", f"-I{root}/include",
               f"-DCALL={call}", f"{root}/tests/hold_type/calls.cpp"]
    return subprocess.run(command, capture_output=True, text=True)


def main():
    compiler, root = sys.argv[1], sys.argv[2]
    faults = []
    for call in HELD:
        result = compiles(compiler, root, call)
        if result.returncode != 0:
            faults.append(f"{call} with the hold does not compile:\n{result.stderr}")
    for call in PLAIN:
        if compiles(compiler, root, call).returncode == 0:
            faults.append(f"{call} compiles without the hold")
    for fault in faults:
        print("FAULT:", fault)
    if faults:
        return 1
    print(f"hold type: {len(HELD)} calls with the hold compile,"
          f" {len(PLAIN)} without it do not")
    return 0


if __name__ == "__main__":
    sys.exit(main())
