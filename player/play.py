#!/usr/bin/env python3
"""Plays a scene with the player in a private audio session and, with
--output, records what was heard into a WAV file whose time 0 is the scene's
time 0.

    player/play.py [--output FILE.wav] [--plot PICTURE.png] [--session DIR] [--build DIR]
                   PLAYER OPTIONS...
    player/play.py --stop-session [--session DIR]

Every other option goes to the player (its help follows). The command line is
checked first, before any server starts: a bad one costs no wait, and so is
the output: an existing one must be a regular file (never a device, a FIFO,
a socket or a folder), not one of the scene's own files, and its folder must
take a new file (made if need be). A --provider that is not there is told
then as well.

The session (tools/audio-session.sh: a PulseAudio null sink and a Wine
prefix) is kept between runs: without --session it is build/play/session,
started by the first run and found running by the next ones, so that a
second audition starts at once; it stops itself after 5 minutes without a
run, or at once with --stop-session. With --session DIR it is DIR, started
there unless it runs already (and then stopped again at the end). One run at
a time plays in a session: a second one is refused, with the run that holds
it named. The recording is 44100 Hz 16-bit stereo.

To find the scene's time 0 in the recording the player plays a short cue
first (--cue) and says how long before time 0 it started; the cue goes
through the same provider, DirectSound and sink as the voices, so the time
the sound takes to reach the recording is the same for both and drops out.
A mix that reaches full scale is warned of. --plot draws the scene into
PICTURE.png (player/plot.py, with matplotlib): the level and the
spectrogram of each channel, each voice's start, end report, loop passes,
rate changes, stops and the host's stalls marked on them, and a map of the
listener and the voices' paths seen from above, as the provider answered
for them while the scene played (the player's --paths, whose lines are kept
off the terminal).

The player's lines and warnings show as they come; on a terminal the elapsed
time shows on one updating line. Ctrl-C, SIGTERM and SIGHUP reach the
player, which ends the scene and deactivates the provider; what was recorded
until then is kept (SIGTERM and SIGHUP stop the kept session as well). The
exit status is the player's, 2 for a bad command line or output file, 1 for
a session in use, and 128 + the signal's number when a signal ended the run
(130 for Ctrl-C).
"""

import array
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "player"))

import audio_session  # noqa: E402
import kept_session  # noqa: E402
from audio_session import (RATE, SESSION_SCRIPT, WINE_NOISE, finish_recording,  # noqa: E402
                           session_environment, start_wine, stop)

CUE_LINE = re.compile(r"^cue: scene time 0 is (\d+\.\d+) s after the cue's start$", re.M)
# Where the provider held each object (the player's --paths): for the map, not the terminal.
PATH_LINE = re.compile(r"^\s*-?\d+\.\d+ s  path: ")
ONSET = 32768 * 10 ** (-50 / 20)  # -50 dBFS: the sink itself is digital zero
# Seconds of the sink's silence the recorder must have written before the
# cue may play: enough to show that it records.
RECORDER_READY = 0.05
INTERRUPTED = 130  # the player's exit status when Ctrl-C ended it
OWN_OPTIONS = ("--output", "--session", "--build", "--plot")
PLOTTER = os.path.join(ROOT, "player", "plot.py")
# The interpreters that may draw, Debian's first: a Python of one's own may
# lack matplotlib.
DRAWERS = ("/usr/bin/python3", sys.executable)
OWN_FLAGS = ("--stop-session",)


class Ended(Exception):
    """A signal ended the run before the player ran, or after it."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def fail(message, code=1):
    print(f"play.py: {message}", file=sys.stderr)
    sys.exit(code)


def split_arguments(argv):
    """Takes this script's own options out (OPTION VALUE or OPTION=VALUE);
    the rest are the player's."""
    own = dict.fromkeys(OWN_OPTIONS)
    flags = set()
    rest = []
    i = 0
    while i < len(argv):
        name, equals, value = argv[i].partition("=")
        if argv[i] in OWN_FLAGS:
            flags.add(argv[i])
            i += 1
        elif name in own and equals:
            own[name] = value
            i += 1
        elif argv[i] in own:
            if i + 1 >= len(argv):
                fail(f"{argv[i]} needs a value", 2)
            own[argv[i]] = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return own, flags, rest


def show_help(check):
    print(__doc__.strip())
    print("\nThe player's options (player.exe --help):\n")
    sys.stdout.flush()
    if os.path.exists(check):
        sys.exit(subprocess.run([check, "--help"]).returncode)
    print(f"(no {check} to show them: build it first: ./tools/build.sh win32)")
    sys.exit(0)


def check_output(output, player_args):
    """Refuses an output that exists but is no regular file (a device, a
    FIFO, a socket, a folder: it would be replaced), that is not a WAV
    file's name, or that is one of the player's files. Answers its absolute
    path."""
    path = os.path.abspath(output)
    try:
        mode = os.stat(path).st_mode
    except OSError:
        mode = None
    if mode is not None and stat.S_ISDIR(mode):
        fail(f"--output {output}: is a folder; name a WAV file to write", 2)
    if mode is not None and not stat.S_ISREG(mode):
        kind = ("a device" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode)
                else "a FIFO" if stat.S_ISFIFO(mode)
                else "a socket" if stat.S_ISSOCK(mode) else "not a regular file")
        fail(f"--output {output}: is {kind}, which a recording would replace; "
             "name a WAV file to write", 2)
    extension = os.path.splitext(path)[1]
    if extension.lower() not in (".wav", ".wave"):
        fail(f"--output {output}: the recording is a WAV file; name it FILE.wav"
             + (f" (convert it afterwards to {extension[1:]}, e.g. with sox)" if extension else ""),
             2)
    for arg in player_args:
        if os.path.isfile(arg) and mode is not None and os.path.samefile(arg, path):
            fail(f"--output {output}: is {arg}, which the scene plays; name another file", 2)
    return path


def part_path(output):
    """The temporary file the recording is written to before it is renamed."""
    return f"{output}.{os.getpid()}.part"


def make_folder(output, option="--output"):
    """The output file's folder, made if need be, and shown to take the
    temporary file the recording is first written to."""
    folder = os.path.dirname(output)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        fail(f"{option} {output}: cannot make its folder {folder}: {e.strerror}", 2)
    part = part_path(output)
    try:
        os.close(os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
        os.remove(part)
    except OSError as e:
        fail(f"{option} {output}: its folder {folder} takes no new file: {e.strerror}", 2)


def drawer():
    """A Python with matplotlib and numpy, or None."""
    for python in DRAWERS:
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import matplotlib, numpy"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def check_picture(picture):
    """Refuses a picture that is not a .png name or that exists as no
    regular file. Answers its absolute path."""
    path = os.path.abspath(picture)
    if os.path.splitext(path)[1].lower() != ".png":
        fail(f"--plot {picture}: the picture is a PNG file; name it PICTURE.png", 2)
    if os.path.lexists(path) and not stat.S_ISREG(os.stat(path).st_mode):
        fail(f"--plot {picture}: is not a regular file, which the picture would replace", 2)
    return path


def clipping(samples):
    """A warning where the mix reaches full scale, or None."""
    if not samples or (max(samples) < 32767 and min(samples) > -32768):
        return None
    count = samples.count(32767) + samples.count(-32768)
    first = min(samples.index(v) for v in (32767, -32768) if v in samples) // 2
    return (f"play.py: warning: the mix clips: {count} samples at full scale, the first at "
            f"{first / RATE:.2f} s; lower the voices' volumes")


def draw(python, recording, printed, picture, work, title):
    """The picture of the scene; answers whether it was drawn."""
    report = os.path.join(work, "report.txt")
    with open(report, "w") as f:
        f.write(printed)
    drawn = subprocess.run([python, PLOTTER, recording, report, picture, "--title",
                            title]).returncode == 0
    if drawn:
        print(f"play.py: drew {picture}")
    else:
        print(f"play.py: the picture {picture} could not be drawn", file=sys.stderr)
    return drawn


def check_command_line(check, player_args):
    """The player's refusal of its command line, before anything starts."""
    if not os.path.exists(check):
        fail(f"no {check}; build it first: ./tools/build.sh win32")
    result = subprocess.run([check] + player_args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        sys.exit(result.returncode)


def provider_option(player_args):
    """The --provider value the player will use, if one is given."""
    value = None
    for i, arg in enumerate(player_args):
        if arg == "--provider" and i + 1 < len(player_args):
            value = player_args[i + 1]
        elif arg.startswith("--provider="):
            value = arg.partition("=")[2]
    return value


def check_provider(player_args, build):
    """A provider that is not there is told before any server starts: a
    bare name is looked for beside the player, a path as it is. A Windows
    path (a drive or backslashes) is the player's to find."""
    provider = provider_option(player_args)
    if provider is None or "\\" in provider or re.match(r"^[A-Za-z]:", provider):
        return
    looked_at = os.path.join(build, provider) if "/" not in provider else provider
    if not os.path.isfile(looked_at):
        fail(f"--provider {provider}: no such file ({os.path.abspath(looked_at)}); build it "
             "(./tools/build.sh win32) or give its path", 2)


def start_session(session):
    """Starts the session's servers; a run ended meanwhile ends the start,
    with what it had started so far, before the session's stop."""
    # In a group of its own: Ctrl-C reaches this script, which ends the start.
    starter = subprocess.Popen([SESSION_SCRIPT, "start", session], start_new_session=True)
    try:
        code = starter.wait()
    except BaseException:
        try:
            os.killpg(starter.pid, signal.SIGTERM)
        except OSError:
            pass
        starter.wait()
        raise
    if code != 0:
        raise subprocess.CalledProcessError(code, SESSION_SCRIPT)


def session_running(environment):
    return subprocess.run(["pactl", "info"], env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_recorder(path, environment):
    # Ctrl-C ends the scene, not the recording.
    recorder = audio_session.start_recorder(path, environment, own_process_group=True,
                                            ready_seconds=RECORDER_READY)
    if recorder is None:
        fail("the recorder did not start (is the audio session up?)")
    return recorder


class Relay:
    """Passes what a program writes to a file on, as it comes: whole lines
    (the cue line kept back, and Wine's own lines from its errors), and the
    elapsed time's updating line, which starts with a carriage return."""

    def __init__(self, path, out, keep_back):
        self.path = path
        self.out = out
        self.keep_back = keep_back
        self.read = 0
        self.pending = ""
        self.text = []  # all of it, for the cue line

    def pass_on(self, finished=False):
        with open(self.path, "rb") as f:
            f.seek(self.read)
            raw = f.read()
        if raw.endswith(b"\r") and not finished:
            raw = raw[:-1]  # the rest of a line's end comes later
        self.read += len(raw)
        text = raw.replace(b"\r\n", b"\n").decode(errors="replace")
        self.text.append(text)
        self.pending += text
        lines = self.pending.split("\n")
        self.pending = lines.pop()
        shown = [line + "\n" for line in lines if not self.keep_back(line)]
        if self.pending.startswith("\r") or (finished and not self.keep_back(self.pending)):
            shown.append(self.pending)
            self.pending = ""
        if shown:
            self.out.write("".join(shown))
            self.out.flush()


class Signals:
    """Ctrl-C, SIGTERM and SIGHUP: while the player runs, passed on to it
    (it ends the scene and deactivates the provider; a second Ctrl-C ends it
    at once); before, they end the run; after, they wait for its end."""

    def __init__(self):
        self.player = None
        self.seen = None  # the first signal's number
        self.closing = False

    def install(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, self.on_signal)

    def on_signal(self, number, frame):
        if self.closing:
            return
        if self.seen is None:
            self.seen = number
        if self.player is not None:
            self.player.send_signal(signal.SIGINT)
            return
        raise Ended(number)


def run_player(program, args, environment, work, signals):
    """Runs the player with its output in files, passing its lines and
    warnings on as they come. Answers its exit code and what it printed."""
    out_path = os.path.join(work, "player.out")
    err_path = os.path.join(work, "player.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        # In a session of its own, the player hears of a signal only from here.
        signals.player = start_wine(program, args, environment, out, err,
                                    start_new_session=True)
    player = signals.player
    printed = Relay(out_path, sys.stdout,
                    lambda line: CUE_LINE.match(line.strip("\r")) or PATH_LINE.match(line))
    errors = Relay(err_path, sys.stderr, lambda line: line.startswith(WINE_NOISE))
    while True:
        try:
            finished = player.wait(timeout=0.05)
        except subprocess.TimeoutExpired:
            finished = None
        printed.pass_on(finished is not None)
        errors.pass_on(finished is not None)
        if finished is not None:
            break
    signals.player = None
    signals.closing = True
    return player.returncode, "".join(printed.text)


def read_samples(path):
    """The interleaved 16-bit stereo samples of parec's file, whose header may
    not give the final length."""
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        tag = raw[at:at + 4]
        size = int.from_bytes(raw[at + 4:at + 8], "little")
        if tag == b"data":
            data = raw[at + 8:]
            samples = array.array("h")
            samples.frombytes(data[:len(data) // 4 * 4])
            if sys.byteorder != "little":
                samples.byteswap()
            return samples
        at += 8 + size + (size & 1)
    fail(f"{path}: no data in the recording")


def keep_recording(code, recording, output, player_output, announce=True):
    """Writes what was recorded from the scene's time 0 on into output.
    Answers the run's exit status: the player's, or 1 when its recording
    cannot be aligned. A player that was interrupted before its time 0 was
    heard leaves nothing to write, and keeps its status."""
    m = CUE_LINE.search(player_output)
    if not m:
        if code == 0:
            print("play.py: the player did not play its cue; nothing was written",
                  file=sys.stderr)
            return 1
        return code  # a failure before the scene leaves nothing to keep
    lead = float(m.group(1))
    samples = read_samples(recording)
    cue = next((i // 2 for i, v in enumerate(samples) if abs(v) > ONSET), None)
    if cue is None:
        if code == INTERRUPTED:
            print("play.py: interrupted before the scene's time 0 was recorded; "
                  "nothing was written", file=sys.stderr)
            return code
        print("play.py: the cue was not heard in the recording; nothing was written",
              file=sys.stderr)
        return 1
    first = cue + round(lead * RATE)
    kept = samples[2 * first:]
    # Written beside the output and renamed, so that a failure leaves no half
    # file; only ever over a regular file (the output may have changed since
    # it was checked).
    part = part_path(output)
    try:
        with wave.open(part, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            if sys.byteorder != "little":
                kept.byteswap()
            w.writeframes(kept.tobytes())
        if os.path.lexists(output) and not stat.S_ISREG(os.lstat(output).st_mode):
            print(f"play.py: {output} is no longer a regular file; nothing was written",
                  file=sys.stderr)
            return 1
        os.replace(part, output)
    except OSError as e:
        print(f"play.py: {output}: cannot write it: {e.strerror}", file=sys.stderr)
        return 1
    finally:
        if os.path.exists(part):
            os.remove(part)
    if announce:
        print(f"play.py: recorded {output} ({len(kept) // 2 / RATE:.3f} s, 44100 Hz 16-bit "
              f"stereo; its time 0 is the scene's time 0)")
    warning = clipping(kept)
    if warning:
        print(warning)
    return code


def stop_command(session, kept):
    """--stop-session: stops the session now, unless a run plays in it."""
    lock = kept_session.SessionLock(session)
    if not os.path.isdir(session):
        print(f"play.py: no audio session in {session}")
        return 0
    holder = lock.take(kept_session.STOPPING)
    if holder is not None:
        fail(f"the audio session in {session} is in use by {holder}; stop it after that run", 1)
    kept_session.stop_session(session, remove=kept)
    print(f"play.py: stopped the audio session in {session}")
    return 0


def holder_text(player_args):
    return (f"run {os.getpid()} (play.py {' '.join(player_args)}), started "
            f"{time.strftime('%H:%M:%S')}")


def main():
    own, flags, player_args = split_arguments(sys.argv[1:])
    build = os.path.abspath(own["--build"] or os.path.join(ROOT, "build", "win32"))
    kept = own["--session"] is None
    session = kept_session.KEPT if kept else os.path.abspath(own["--session"])
    if "--stop-session" in flags:
        return stop_command(session, kept)
    player = os.path.join(build, "player.exe")
    check = os.path.join(build, "player-check")
    if "--help" in player_args or "-h" in player_args:
        show_help(check)
    if not os.path.exists(player):
        fail(f"no {player}; build it first: ./tools/build.sh win32")
    output = own["--output"]
    if output is not None:
        output = check_output(output, player_args)
    picture = own["--plot"]
    python = None
    if picture is not None:
        picture = check_picture(picture)
        python = drawer()
        if python is None:
            fail("--plot needs matplotlib and numpy: install python3-matplotlib and "
                 "python3-numpy (./tools/install-deps.sh does)", 2)
    check_command_line(check, player_args)
    if "--dry-run" in player_args:
        # The timeline is the parser's to print: no session is needed.
        return subprocess.run([check] + player_args).returncode
    check_provider(player_args, build)
    if output is not None:
        make_folder(output)
    if picture is not None:
        make_folder(picture, "--plot")
    if sys.stdout.isatty():
        player_args = ["--progress"] + player_args

    signals = Signals()
    signals.install()
    lock = kept_session.SessionLock(session)
    started_here = False
    ready = False  # the session runs, as this run needs it
    recorder = None
    work = None
    code = 1
    try:
        holder = lock.take(holder_text(player_args))
        if holder is not None:
            fail(f"the audio session in {session} is in use by {holder}; wait for it to end"
                 + ("" if kept else ", or give another --session DIR"), 1)
        environment = session_environment(session)
        started_here = not session_running(environment)
        if started_here:
            print(f"play.py: starting the audio session in {session} ...", flush=True)
            start_session(session)
        if kept:
            kept_session.start_watcher(session)
        ready = True
        work = tempfile.mkdtemp(prefix="play-", dir=session)
        recording = os.path.join(work, "recording.wav")
        if picture is not None and output is None:
            output = os.path.join(work, "scene.wav")  # the picture's, not kept
        if output is not None:
            recorder = start_recorder(recording, environment)
            player_args = ["--cue"] + player_args
        if picture is not None and "--paths" not in player_args:
            player_args = ["--paths"] + player_args  # the map draws what the provider held
        code, printed = run_player(player, player_args, environment, work, signals)
        if recorder is not None:
            finish_recording(recorder)
            recorder = None
            code = keep_recording(code, recording, output, printed,
                                  announce=own["--output"] is not None)
            # What a Ctrl-C left is drawn too; a run told to go (SIGTERM, SIGHUP) goes.
            if picture is not None and os.path.exists(output) and \
                    signals.seen in (None, signal.SIGINT):
                shown = [a for a in player_args if a not in ("--cue", "--progress", "--paths")]
                title = ("player " + " ".join(shown))[:150]
                if not draw(python, output, printed, picture, work, title) and code == 0:
                    code = 1
    except Ended:
        pass
    except subprocess.CalledProcessError as e:
        print(f"play.py: the audio session did not start (exit {e.returncode})", file=sys.stderr)
    finally:
        signals.closing = True
        if recorder is not None:
            stop(recorder)
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)
        # A kept session stays for the next run, unless it never came up or
        # the run was told to go (SIGTERM, SIGHUP).
        if lock.fd is not None:
            if kept and (not ready or signals.seen in (signal.SIGTERM, signal.SIGHUP)):
                kept_session.stop_session(session, remove=True)
            elif started_here and not kept:
                subprocess.run([SESSION_SCRIPT, "stop", session])
            elif kept:
                kept_session.touch_used(session)
        lock.release()
    return 128 + signals.seen if signals.seen is not None else code


if __name__ == "__main__":
    sys.exit(main())
