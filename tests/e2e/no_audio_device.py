#!/usr/bin/env python3
"""Each example on a machine without a sound device (the session's Wine
with no sound server to reach and no ALSA or OSS driver): it must say "no
audio device", name what failed and where the package tells what to do,
and exit 1 at once, instead of a bare DirectSound result or a hang.

    no_audio_device.py --build build/win32 --session build/win32/e2e [EXAMPLE...]
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio_session import session_environment  # noqa: E402
from runner import Checks, registry, run_table  # noqa: E402

EXAMPLES, example = registry()
SAID = ("the host's output did not open", "no audio device: DirectSoundCreate failed (0x",
        "no audio device. Connect or enable one", "README.md", "Without")


@example
def hello_3d():
    """hello_3d.exe without a sound device."""


@example
def moving_listener():
    """moving_listener.exe without a sound device."""


@example
def looping_ambience():
    """looping_ambience.exe without a sound device."""


@example
def plain_c():
    """plain_c.exe without a sound device."""


def run(name, build, session, _options):
    checks = Checks()
    environment = session_environment(session)
    environment["PULSE_SERVER"] = "unix:/nonexistent"
    environment["WINEDLLOVERRIDES"] += ";winealsa.drv,wineoss.drv="
    try:
        done = subprocess.run(["wine", os.path.join(build, name + ".exe")], env=environment,
                              cwd=build, capture_output=True, text=True, timeout=60)
        code, said = done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired:
        code, said = "timeout", ""
    checks.check(code == 1, f"exit code {code} (expected 1)")
    missing = [text for text in SAID if text not in said]
    checks.check(not missing, f"says what failed and what to do"
                 + (f"; missing {missing} from {said[-600:]!r}" if missing else ""))
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, EXAMPLES, run, what="example"))
