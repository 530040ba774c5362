#!/usr/bin/env python3
"""Crashes inside the provider, read as a game team's crash reporter reads
them: crash_walk.exe makes the provider crash, catches the exception, walks
the stack with dbghelp and names the frames from the PDBs on its symbol path.
It runs in a folder laid out as a game ships the provider: sorvane.dll
stripped as the release package strips it, sorvane.pdb beside it. The walk
must name the provider's function and source line where it crashed, the
provider's own frames above it, and go on below them, into the host's timer
thread or into the program's function that called the provider.

    crash_walk.py --build build/win32 --session build/win32/e2e [NAME...]
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio_session import program_errors, session_environment, start_wine, wait_for  # noqa: E402
from runner import Checks, registry, run_table  # noqa: E402

FRAME = re.compile(r"^frame (\d+) (\S+) (0x[0-9A-F]+) (.+) (\S+):(\d+)$", re.M)
EXCEPTION = re.compile(r"^exception (0x[0-9A-F]+) at \S+ symbols (.+)$", re.M)


def shipped_folder(build, folder):
    """The program, the host and the provider as they ship: the DLL without
    its debug sections and symbols, its PDB beside it."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([shutil.which("llvm-objcopy") or "llvm-objcopy", "--strip-all",
                    os.path.join(build, "sorvane.dll"), os.path.join(folder, "sorvane.dll")],
                   check=True)
    for name in ["sorvane.pdb", "vyr32.dll", "crash_walk.exe", "crash_walk.pdb"]:
        shutil.copy(os.path.join(build, name), folder)


def walk(name, build, session, mode, provider_frames, below):
    """Runs the crash and checks the walk: provider_frames, the provider's
    (function, source file) pairs that must be named with a line, the crash's
    first; below, what the frame under the provider's must be: (module,
    function or None)."""
    checks = Checks()
    check = checks.check
    folder = os.path.join(session, "results", "crash_walk", name)
    shipped_folder(build, folder)
    out_path, err_path = (os.path.join(folder, f"walk.{n}") for n in ("out", "err"))
    with open(out_path, "w") as out, open(err_path, "w") as err:
        code = wait_for(start_wine(os.path.join(folder, "crash_walk.exe"),
                                   [mode, "Z:" + folder.replace("/", "\\")],
                                   session_environment(session), out, err, cwd=folder), 60)
    with open(out_path) as f:
        output = f.read()
    print("    " + output.strip().replace("\n", "\n    "))
    if not check(code == 3, f"the crash was caught and walked (exit code {code}, expected 3)"
                 + (f"; {program_errors(err_path).strip()[:600]}" if code != 3 else "")):
        return checks
    exception = EXCEPTION.search(output)
    check(exception is not None and exception.group(1) == "0xC0000005",
          "an access violation" + (f" ({exception.group(1)})" if exception else ""))
    check(exception is not None and exception.group(2).lower().endswith("sorvane.pdb"),
          "dbghelp read the provider's symbols from sorvane.pdb beside it"
          + (f" (it read {exception.group(2)})" if exception else ""))
    frames = [(m.group(2).lower(), m.group(4), m.group(5).replace("\\", "/"), int(m.group(6)))
              for m in FRAME.finditer(output)]
    ours = [i for i, frame in enumerate(frames) if frame[0] == "sorvane.dll"]
    check(bool(ours) and ours == list(range(ours[0], ours[-1] + 1)),
          f"the provider's frames follow each other ({len(ours)} of {len(frames)} frames)")
    found = []
    for function, source in provider_frames:
        named = [i for i in ours if frames[i][1] == function and
                 frames[i][2].endswith("/" + source) and frames[i][3] > 0]
        check(bool(named), f"a provider frame names {function} at {source} with its line")
        found.append(named[0] if named else None)
    check(None not in found and found == sorted(found),
          "the provider's frames from the crash outwards: " +
          ", ".join(function for function, _ in provider_frames))
    if ours and ours[-1] + 1 < len(frames):
        module, function, _, _ = frames[ours[-1] + 1]
        check(module == below[0] and (below[1] is None or below[1] in function),
              f"below the provider: {module} {function} (expected {below[0]}"
              + (f" {below[1]}" if below[1] else "") + ")")
    else:
        check(False, "the walk goes on below the provider's frames")
    return checks


RUNS, enter = registry()


@enter
def freed_while_playing(name, build, session, options):
    """A voice's data freed while it plays: the streaming service's next
    refill reads the freed pages on the host's timer thread."""
    return walk(name, build, session, "freed",
                [("copy_bytes", "engine/copy.cpp"), ("stream_service", "engine/stream.cpp")],
                ("vyr32.dll", None))


@enter
def unreadable_at_start(name, build, session, options):
    """A voice started on data the program cannot read: the start fills the
    buffer on the caller's thread, under the program's own function."""
    return walk(name, build, session, "unreadable",
                [("copy_bytes", "engine/copy.cpp"),
                 ("Y3D_start_3D_sample", "entries/playback.cpp")],
                ("crash_walk.exe", "start_on_unreadable_data"))


if __name__ == "__main__":
    sys.exit(run_table(__doc__, RUNS))
