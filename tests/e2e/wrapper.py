#!/usr/bin/env python3
"""End-to-end tests of player/play.py, the wrapper that plays a scene in a
private audio session and records it: what it checks before anything starts,
what it leaves behind, how it passes the player's output on, and the audio
sessions it stands on (tools/audio-session.sh).

    wrapper.py --list
    wrapper.py --build build/win32 --session build/win32/e2e NAME...

Each test prints one line per check and ends with "N passed, N failed".
"""

import os
import pty
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # importing scenarios.py must leave no cache in the tree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))

from audio import Recording  # noqa: E402
from audio_session import (SESSION_SCRIPT, session_environment, start_wine,  # noqa: E402
                           wait_for)
from runner import registry  # noqa: E402
from scenarios import Scenario, chunk, fmt_body, riff, run_scenarios, tone_data  # noqa: E402

TESTS, wrapper_test = registry()
PLAY = os.path.join(ROOT, "player", "play.py")


class WrapperRun:
    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err


class WrapperTest(Scenario):
    def __init__(self, name, build, session, environment):
        super().__init__(name, build, session, environment)
        self.session = session

    def wrap(self, args, session=None, merged=False, timeout=120):
        """Runs play.py with the build and the given session (default: the
        tests' own, which runs), its output and errors kept apart or merged
        as they came."""
        command = [sys.executable, PLAY, "--build", self.build]
        if session is not False:
            command += ["--session", session or self.session]
        result = subprocess.run(command + args, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                                text=True, timeout=timeout)
        return WrapperRun(result.returncode, result.stdout, result.stderr or "")

    def cut_file(self):
        """A WAV file whose data chunk claims four times what it holds."""
        path = self.file("cut.wav")
        data = tone_data(440.0, 0.5, 22050, 16)
        with open(path, "wb") as f:
            f.write(riff(chunk(b"fmt ", fmt_body()), chunk(b"data", data, 4 * len(data))))
        return path

    def fresh(self, name):
        """A path under the results that does not exist yet."""
        path = self.file(name)
        shutil.rmtree(path, ignore_errors=True)
        return path


def listing(folder):
    """Every path under folder."""
    found = set()
    for base, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(base, name), folder))
    return found


@wrapper_test
def refused_first(t):
    """A bad command line or output is refused at once, with exit status 2
    and the reason in one line, before any audio session starts or any
    folder is made; an output that is one of the scene's files is refused
    and the file left as it was."""
    blocker = t.file("a file")
    with open(blocker, "w") as f:
        f.write("in the way\n")
    source = t.file("source.wav")
    with open(source, "wb") as f:
        f.write(riff(chunk(b"fmt ", fmt_body()), chunk(b"data", tone_data(440.0, 0.2, 22050, 16))))
    with open(source, "rb") as f:
        before = f.read()
    output = os.path.join(t.fresh("never made"), "scene.wav")
    cases = [  # arguments, what it says
        (["--output", output, "tone:440,1", "--volume", "300"],
         "player: --volume 300: expected a volume"),
        (["--output", output, "tone"], "player: tone: no such file; did you mean tone:FREQ,SECONDS?"),
        (["--info", "--pref", "38=2"], "player: --pref 38=2: expected preference 38"),
        (["--output", os.path.join(blocker, "scene.wav"), "tone:440,1"],
         "play.py: --output " + os.path.join(blocker, "scene.wav") + ": cannot make its folder"),
        (["--output", t.folder, "tone:440,1"], "is a folder; name a WAV file to write"),
        (["--output", source, source], f"is {source}, which the scene plays"),
        (["--output", os.path.join(t.folder, "..", os.path.basename(t.folder), "source.wav"),
          "tone:440,0.1", source], f"is {source}, which the scene plays"),
    ]
    for args, said in cases:
        session = t.fresh("unstarted session")
        run = t.wrap(args, session=session)
        lines = run.err.strip().splitlines()
        shown = " ".join(os.path.basename(a) for a in args)
        t.check(run.code == 2 and len(lines) == 1 and said in lines[0] and not run.out,
                f"{shown}: exit {run.code}, one line saying {said!r}"
                + ("" if len(lines) == 1 and said in lines[0] else f" (it said {run.err!r})"))
        t.check(not os.path.exists(session) and not os.path.exists(os.path.dirname(output)),
                f"{shown}: no session started, no folder made")
    with open(source, "rb") as f:
        t.check(f.read() == before, "the scene's file is as it was")


@wrapper_test
def help_of_both(t):
    """--help shows the wrapper's help and then the player's, without
    starting anything."""
    session = t.fresh("unstarted session")
    run = t.wrap(["--help"], session=session)
    wrapper_part, _, player_part = run.out.partition("Usage: player")
    t.check(run.code == 0, f"exit {run.code}")
    t.check("play.py [--output FILE.wav]" in wrapper_part, "the wrapper's help comes first")
    t.check("--listener-face" in player_part and "--info" in player_part,
            "the player's help follows")
    t.check(not os.path.exists(session), "no session started")


@wrapper_test
def leaves_nothing(t):
    """A recording into a folder that does not exist yet makes the folder and
    writes the file, leaving nothing else, neither beside the file nor in
    the audio session's folder; nor does a run without --session, which
    starts a session of its own and removes it again."""
    output = os.path.join(t.fresh("new"), "deeper", "scene.wav")
    before = listing(t.session)
    run = t.wrap(["--output", output, "tone:500,0.5", "--pos", "-1,0,0"])
    t.check(run.code == 0, f"exit {run.code}" + ("" if run.code == 0 else f" ({run.err!r})"))
    t.check(os.path.isfile(output), "the file was written, its folder made")
    t.check(os.listdir(os.path.dirname(output)) == ["scene.wav"], "nothing beside it "
            f"({os.listdir(os.path.dirname(output)) if os.path.isdir(os.path.dirname(output)) else ''})")
    left = sorted(p for p in listing(t.session) - before if not p.startswith("results"))
    t.check(not left, f"nothing left in the session's folder ({left[:5]})")
    if os.path.isfile(output):
        sounds = Recording(output).sounds()
        t.check(len(sounds) == 1, f"the tone is in it ({len(sounds)} sounds)")

    plays = os.path.join(ROOT, "build", "play")
    before = listing(plays) if os.path.isdir(plays) else set()
    own = os.path.join(t.fresh("own"), "scene.wav")
    run = t.wrap(["--output", own, "tone:500,0.3"], session=False)
    t.check(run.code == 0 and os.path.isfile(own), f"in a session of its own: exit {run.code}"
            + ("" if run.code == 0 else f" ({run.err!r})"))
    after = listing(plays) if os.path.isdir(plays) else set()
    t.check(after == before, f"its session is gone from build/play ({sorted(after - before)[:5]})")


@wrapper_test
def passes_on(t):
    """The player's warnings come as they are given, before the scene plays,
    not at its end; the cue line the wrapper aligns its recording on is kept
    back, with --quiet as well; on a terminal the elapsed time shows."""
    cut = t.cut_file()
    output = os.path.join(t.folder, "passes_on.wav")
    run = t.wrap(["--output", output, cut, "tone:440,1.5", "--at", "0.2"], merged=True)
    lines = run.out.splitlines()

    def first(text):
        return next((i for i, line in enumerate(lines) if text in line), len(lines))

    warning = first("warning: " + cut)
    t.check(run.code == 0 and warning < len(lines), f"exit {run.code}, the warning given")
    t.check(warning < first("voice 1 starts") < first("scene done"),
            f"the warning before the scene starts (lines {warning}, {first('voice 1 starts')})")
    for extra in ([], ["--quiet"]):
        os.remove(output)
        run = t.wrap(["--output", output] + extra + ["tone:440,0.3"])
        t.check(run.code == 0 and os.path.isfile(output) and "cue:" not in run.out + run.err
                and "voice 1 end of sample" in run.out,
                f"{' '.join(extra) or 'without --quiet'}: recorded, no cue line "
                f"({(run.out + run.err).strip()[-300:]!r})")

    # On a terminal: the wrapper's output is one.
    leader, follower = pty.openpty()
    process = subprocess.Popen([sys.executable, PLAY, "--build", t.build, "--session", t.session,
                                "tone:440,1"], stdout=follower, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            piece = os.read(leader, 4096)
        except OSError:
            break
        if not piece:
            break
        shown += piece
    os.close(leader)
    code = process.wait()
    # A loaded machine may skip an update or two: the time shows, rising,
    # while the one-second tone plays.
    times = [float(v) for v in re.findall(rb"\r +(\d+\.\d) s  playing", shown)]
    during = [v for v in times if v < 1.0]
    t.check(code == 0 and len(during) >= 3 and during == sorted(during),
            f"on a terminal the elapsed time shows (exit {code}, {during}, {shown[-200:]!r})")


@wrapper_test
def sessions_apart(t):
    """Two audio sessions share the template's libraries, each keeping
    only a few megabytes of its own, and stopping one leaves the other's
    programs playing."""
    first, second = t.fresh("session-A"), t.fresh("session-B")
    for session in (first, second):
        subprocess.run([SESSION_SCRIPT, "start", session], check=True)
    try:
        environment = session_environment(second)
        with open(t.file("B.out"), "w") as out, open(t.file("B.err"), "w") as err:
            player = start_wine(os.path.join(t.build, "player.exe"), ["tone:440,3"], environment,
                                out, err)
            time.sleep(1.0)
            began = time.monotonic()
            subprocess.run([SESSION_SCRIPT, "stop", first], check=True)
            t.check(player.poll() is None, f"B's player still plays after A's stop "
                    f"({time.monotonic() - began:.1f} s)")
            code = wait_for(player, 30)
        with open(t.file("B.out")) as f:
            said = f.read()
        t.check(code == 0 and "voice 1 end of sample" in said,
                f"B's player played to its end: exit {code}")
        own = shared = 0
        for base, _, files in os.walk(os.path.join(second, "prefix")):
            for name in files:
                info = os.lstat(os.path.join(base, name))
                if info.st_nlink > 1:
                    shared += info.st_size
                else:
                    own += info.st_size
        t.check(own < 20e6 and shared > 100e6,
                f"B's prefix: {own / 1e6:.1f} MB of its own (expected under 20), "
                f"{shared / 1e6:.0f} MB shared")
    finally:
        for session in (first, second):
            subprocess.run([SESSION_SCRIPT, "stop", session])
            shutil.rmtree(session, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, TESTS, kind=WrapperTest, prefix="wrapper_"))
