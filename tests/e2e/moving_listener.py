#!/usr/bin/env python3
"""End-to-end check of the moving-listener example: moving_listener.exe
walks and turns the listener every frame for 3 s between a 330 Hz tone on
its left and a 550 Hz tone on its right, while an 880 Hz voice, moved every
frame by its velocity, flies down the path towards it. Heard in the
recording: the two side tones trade sides as the listener turns half round,
the flying voice grows louder as it comes near, and the whole is one sound
of 3 s; the program exits 0.

Run inside the session's environment, which provides Wine and PulseAudio:

    audio-session.sh run SESSION moving_listener.py --build build/win32 --session SESSION
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from hello_3d import example_run  # noqa: E402
from runner import registry, run_table  # noqa: E402

SECONDS = 3.0
LEFT_TONE, RIGHT_TONE, FLYING_TONE = 330.0, 550.0, 880.0
# Where the flying voice (from z 10 at 4 units/s) meets the walking listener
# (from z -1 at 2/3 units/s): 11 / (4 + 2/3) s after the start.
MEETING = 11.0 / (4.0 + 2.0 / 3.0)


def db(amplitude):
    return 20.0 * math.log10(max(amplitude, 1e-9))


EXAMPLES, enter = registry()


@enter
def moving_listener(name, build, session, options):
    """A listener moved and turned every frame past three voices."""
    checks, output, recording = example_run(name, session, build, "moving_listener.exe")
    check = checks.check

    sounds = recording.sounds()
    if check(len(sounds) == 1, f"one sound recorded (found {len(sounds)})"):
        start, end, _ = sounds[0]
        check(abs(end - start - SECONDS) <= 0.15,
              f"heard for {end - start:.3f} s (expected {SECONDS} ± 0.15 s)")

        def sides(at, tone):
            """Left minus right level of one tone, dB, over 0.4 s from at."""
            span = (start + at, start + at + 0.4)
            (left,) = recording.tone_amplitudes(*span, [tone], "left")
            (right,) = recording.tone_amplitudes(*span, [tone], "right")
            return db(left) - db(right)

        # Facing +z at first, -z at the end: each side tone ends on the other side.
        for tone, first in ((LEFT_TONE, "left"), (RIGHT_TONE, "right")):
            sign = 1.0 if first == "left" else -1.0
            early, late = sign * sides(0.05, tone), -sign * sides(SECONDS - 0.45, tone)
            then = "right" if first == "left" else "left"
            check(early >= 6.0 and late >= 6.0,
                  f"{tone:.0f} Hz on the {first} first ({early:.1f} dB), on the {then} at the end "
                  f"({late:.1f} dB; expected 6 dB or more each)")

        (far,) = recording.tone_amplitudes(start + 0.05, start + 0.45, [FLYING_TONE])
        (near,) = recording.tone_amplitudes(start + MEETING - 0.25, start + MEETING + 0.15,
                                            [FLYING_TONE])
        check(db(near) - db(far) >= 12.0,
              f"the flying voice {db(near) - db(far):.1f} dB louder where it meets the listener "
              f"than 11 units away (expected 12 dB or more)")
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, EXAMPLES, what="example"))
