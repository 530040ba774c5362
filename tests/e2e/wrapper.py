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
import signal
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


def session_processes(folder):
    """The processes that run in the audio session in folder: those whose
    command line or environment names it."""
    found = []
    needle = os.path.abspath(folder).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
        except OSError:
            continue
        if needle in cmdline or needle in environ:
            found.append(cmdline.replace(b"\0", b" ").decode(errors="replace").strip())
    return found


def wine_server_folder(session):
    """The name of the folder the Wine server of the session's prefix keeps
    in the temporary directory."""
    info = os.stat(os.path.join(session, "prefix"))
    return f"server-{info.st_dev:x}-{info.st_ino:x}"


def wine_server_folders(name):
    base = os.environ.get("TMPDIR", "/tmp")
    return [os.path.join(base, d, name) for d in os.listdir(base)
            if os.path.isdir(os.path.join(base, d, name))]


class Started:
    """play.py running in the background, its output read as it comes."""

    def __init__(self, t, args, session=None):
        command = [sys.executable, PLAY, "--build", t.build]
        if session is not False:
            command += ["--session", session or t.session]
        self.out_path = t.file(f"started-{time.monotonic_ns()}.out")
        self.out = open(self.out_path, "w")
        self.process = subprocess.Popen(command + args, stdout=self.out,
                                        stderr=subprocess.STDOUT, text=True)

    def wait_for(self, text, timeout=60):
        """Whether text came in its output within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.said():
                return True
            if self.process.poll() is not None:
                return text in self.said()
            time.sleep(0.02)
        return False

    def said(self):
        with open(self.out_path) as f:
            return f.read()

    def finish(self, timeout=60):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = "timeout"
        self.out.close()
        return code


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
        (["--plot", os.path.join(t.folder, "x.jpg"), "tone:440,1"],
         "the picture is a PNG file; name it PICTURE.png"),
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
    the audio session's folder."""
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

    picture = os.path.join(t.fresh("drawn"), "scene.png")
    run = t.wrap(["--plot", picture, "tone:500,0.5", "--orbit", "2,1"])
    with open(picture, "rb") if os.path.isfile(picture) else open(os.devnull, "rb") as f:
        drawn = f.read(8) == b"\x89PNG\r\n\x1a\n"
    t.check(run.code == 0 and drawn and os.listdir(os.path.dirname(picture)) == ["scene.png"],
            f"--plot alone draws the picture and leaves nothing beside it: exit {run.code}"
            + ("" if run.code == 0 else f" ({run.err!r})"))



@wrapper_test
def kept_session(t):
    """A run without --session leaves its session running in
    build/play/session for the next run, which finds it so; --stop-session
    stops it and removes its folder, its Wine server's folder in the
    temporary directory too; idle, it stops itself."""
    kept = os.path.join(ROOT, "build", "play", "session")
    subprocess.run([sys.executable, PLAY, "--stop-session"], stdout=subprocess.DEVNULL)
    outputs = [os.path.join(t.fresh("kept"), f"take{i}.wav") for i in (1, 2)]
    first = t.wrap(["--output", outputs[0], "tone:500,0.3"], session=False)
    second = t.wrap(["--output", outputs[1], "tone:500,0.3"], session=False)
    t.check(first.code == 0 and second.code == 0 and all(map(os.path.isfile, outputs)),
            f"two runs recorded: exit {first.code}, {second.code}"
            + ("" if first.code == second.code == 0 else f" ({first.err + second.err!r})"))
    t.check("starting the audio session" in first.out
            and "starting the audio session" not in second.out,
            "the first run starts the session, the second finds it running")
    t.check(bool(session_processes(kept)), "the session runs after the runs")
    server = wine_server_folder(kept) if os.path.isdir(os.path.join(kept, "prefix")) else None
    stopped = subprocess.run([sys.executable, PLAY, "--stop-session"], capture_output=True,
                             text=True)
    t.check(stopped.returncode == 0 and not os.path.exists(kept) and not session_processes(kept),
            f"--stop-session stops it and removes its folder (exit {stopped.returncode}, "
            f"{session_processes(kept)[:3]})")
    t.check(server is not None and not wine_server_folders(server),
            f"its Wine server's folder is gone ({server}: {wine_server_folders(server or 'x')})")

    environment = dict(os.environ, PLAY_IDLE_SECONDS="2")
    run = subprocess.run([sys.executable, PLAY, "--build", t.build, "tone:500,0.2"],
                         env=environment, capture_output=True, text=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and (os.path.exists(kept) or session_processes(kept)):
        time.sleep(0.2)
    t.check(run.returncode == 0 and not os.path.exists(kept) and not session_processes(kept),
            f"idle, it stops itself (exit {run.returncode}, {session_processes(kept)[:3]})")


@wrapper_test
def signals_end_whole(t):
    """SIGTERM and SIGHUP end the run as Ctrl-C does: the scene ended, the
    recording until then kept, the session stopped (a kept one as well),
    nothing of it left running, exit 128 + the signal; Ctrl-C while the
    session starts exits 130 without a traceback and stops it."""
    kept = os.path.join(ROOT, "build", "play", "session")
    for number, session in ((signal.SIGTERM, t.fresh("term")),
                            (signal.SIGHUP, False)):
        name = signal.Signals(number).name
        output = os.path.join(t.folder, f"{name}.wav")
        if os.path.exists(output):
            os.remove(output)
        run = Started(t, ["--output", output, "tone:440,6"], session=session)
        began = run.wait_for("voice 1 starts")
        time.sleep(1.0)
        run.process.send_signal(number)
        code = run.finish()
        folder = kept if session is False else session
        left = session_processes(folder)
        t.check(began and code == 128 + number,
                f"{name}: exit {code} (expected {128 + number}); {run.said()[-300:]!r}")
        t.check("interrupted" in run.said(), f"{name}: the player ended the scene")
        t.check(not left, f"{name}: nothing of the session runs ({left[:3]})")
        sounds = Recording(output).sounds() if os.path.isfile(output) else []
        t.check(len(sounds) == 1 and 0.6 < sounds[0][1] - sounds[0][0] < 2.5,
                f"{name}: the recording until the signal is kept "
                f"({[round(b - a, 2) for a, b, _ in sounds]})")
        if session is False:
            t.check(not os.path.exists(kept), f"{name}: the kept session's folder is removed")

    session = t.fresh("interrupted start")
    run = Started(t, ["tone:440,1"], session=session)
    t.check(run.wait_for("starting the audio session"), "the session starts")
    time.sleep(0.3)
    run.process.send_signal(signal.SIGINT)
    code = run.finish()
    t.check(code == 130 and "Traceback" not in run.said(),
            f"Ctrl-C as it starts: exit {code}, no traceback ({run.said()[-300:]!r})")
    t.check(not session_processes(session), "nothing of it runs")
    shutil.rmtree(session, ignore_errors=True)


@wrapper_test
def one_run_a_session(t):
    """A second run in a session that a run plays in is refused, naming the
    run that holds it; the first records its own scene alone."""
    output = os.path.join(t.folder, "first.wav")
    first = Started(t, ["--output", output, "tone:440,2.5"])
    began = first.wait_for("voice 1 starts")
    second = t.wrap(["--output", os.path.join(t.folder, "second.wav"), "tone:880,0.5"])
    code = first.finish()
    t.check(began and second.code == 1 and f"in use by run {first.process.pid} (play.py" in
            second.err, f"the second is refused: exit {second.code}, {second.err.strip()!r}")
    t.check(not os.path.exists(os.path.join(t.folder, "second.wav")),
            "the second writes nothing")
    sounds = Recording(output).sounds() if os.path.isfile(output) else []
    t.check(code == 0 and len(sounds) == 1 and abs(sounds[0][1] - sounds[0][0] - 2.5) < 0.06,
            f"the first records its own tone alone: exit {code}, "
            f"{[round(b - a, 2) for a, b, _ in sounds]}")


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
