#!/usr/bin/env python3
"""Plays a scene with the player in a private audio session and, with
--output, records what was heard into a WAV file whose time 0 is the scene's
time 0.

    player/play.py [--output FILE.wav] [--session DIR] [--build DIR] PLAYER OPTIONS...

Every other option goes to the player (its help follows). The command line is
checked first, before any server starts: a bad one costs no wait. The session
(tools/audio-session.sh: a PulseAudio null sink and a Wine prefix) is DIR if
given, started there unless it runs already; else one of its own in
build/play/, which is started, stopped and removed again. The recording is
44100 Hz 16-bit stereo; FILE's folder is made if need be, and FILE may not be
one of the scene's own files. Nothing else is left behind.

To find the scene's time 0 in the recording the player plays a short cue
first (--cue) and says how long before time 0 it started; the cue goes
through the same provider, DirectSound and sink as the voices, so the time
the sound takes to reach the recording is the same for both and drops out.
The player's lines and warnings show as they come; on a terminal the elapsed
time shows on one updating line. Ctrl-C reaches the player, which ends the
scene; what was recorded until then is kept. The exit status is the
player's, or 2 for a bad command line or output file.
"""

import array
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import audio_session  # noqa: E402
from audio_session import (RATE, SESSION_SCRIPT, WINE_NOISE, finish_recording,  # noqa: E402
                           session_environment, start_wine, stop)

CUE_LINE = re.compile(r"^cue: scene time 0 is (\d+\.\d+) s after the cue's start$", re.M)
ONSET = 32768 * 10 ** (-50 / 20)  # -50 dBFS: the sink itself is digital zero


def fail(message, code=1):
    print(f"play.py: {message}", file=sys.stderr)
    sys.exit(code)


def split_arguments(argv):
    """Takes this script's own options out; the rest are the player's."""
    own = {"--output": None, "--session": None, "--build": None}
    rest = []
    i = 0
    while i < len(argv):
        if argv[i] in own:
            if i + 1 >= len(argv):
                fail(f"{argv[i]} needs a value", 2)
            own[argv[i]] = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return own, rest


def show_help(check):
    print(__doc__.strip())
    print("\nThe player's options (player.exe --help):\n")
    sys.stdout.flush()
    if os.path.exists(check):
        sys.exit(subprocess.run([check, "--help"]).returncode)
    print(f"(no {check} to show them: build it first: ./tools/build.sh win32)")
    sys.exit(0)


def check_output(output, player_args):
    """Refuses an output that is a folder or one of the player's files.
    Answers its absolute path."""
    path = os.path.abspath(output)
    if os.path.isdir(path):
        fail(f"--output {output}: is a folder; name a WAV file to write", 2)
    for arg in player_args:
        if os.path.isfile(arg) and os.path.exists(path) and os.path.samefile(arg, path):
            fail(f"--output {output}: is {arg}, which the scene plays; name another file", 2)
    return path


def make_folder(output):
    """The output file's folder, made if need be."""
    folder = os.path.dirname(output)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        fail(f"--output {output}: cannot make its folder {folder}: {e.strerror}", 2)
    if not os.access(folder, os.W_OK):
        fail(f"--output {output}: its folder {folder} cannot be written", 2)


def check_command_line(check, player_args):
    """The player's refusal of its command line, before anything starts."""
    if not os.path.exists(check):
        fail(f"no {check}; build it first: ./tools/build.sh win32")
    result = subprocess.run([check] + player_args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        sys.exit(result.returncode)


def session_running(environment):
    return subprocess.run(["pactl", "info"], env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_recorder(path, environment):
    # Ctrl-C ends the scene, not the recording.
    recorder = audio_session.start_recorder(path, environment, own_process_group=True)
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


def run_player(program, args, environment, work):
    """Runs the player with its output in files, passing its lines and
    warnings on as they come. Answers its exit code and what it printed."""
    out_path = os.path.join(work, "player.out")
    err_path = os.path.join(work, "player.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        # In a session of its own, the player hears of a Ctrl-C only from
        # here: once, which ends the scene (a second one would end it at once).
        player = start_wine(program, args, environment, out, err, start_new_session=True)
    signal.signal(signal.SIGINT, lambda number, frame: player.send_signal(signal.SIGINT))
    printed = Relay(out_path, sys.stdout, lambda line: CUE_LINE.match(line.strip("\r")))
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
    signal.signal(signal.SIGINT, signal.default_int_handler)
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


def write_trimmed(recording, output, player_output):
    m = CUE_LINE.search(player_output)
    if not m:
        fail("the player did not play its cue; nothing was written")
    lead = float(m.group(1))
    samples = read_samples(recording)
    cue = next((i // 2 for i, v in enumerate(samples) if abs(v) > ONSET), None)
    if cue is None:
        fail("the cue was not heard in the recording; nothing was written")
    first = cue + round(lead * RATE)
    kept = samples[2 * first:]
    # Written beside the output and renamed, so that a failure leaves no half file.
    part = f"{output}.{os.getpid()}.part"
    try:
        with wave.open(part, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            if sys.byteorder != "little":
                kept.byteswap()
            w.writeframes(kept.tobytes())
        os.replace(part, output)
    finally:
        if os.path.exists(part):
            os.remove(part)
    print(f"play.py: recorded {output} ({len(kept) // 2 / RATE:.2f} s, 44100 Hz 16-bit stereo; "
          f"its time 0 is the scene's time 0)")


def main():
    own, player_args = split_arguments(sys.argv[1:])
    build = os.path.abspath(own["--build"] or os.path.join(ROOT, "build", "win32"))
    player = os.path.join(build, "player.exe")
    check = os.path.join(build, "player-check")
    if "--help" in player_args or "-h" in player_args:
        show_help(check)
    if not os.path.exists(player):
        fail(f"no {player}; build it first: ./tools/build.sh win32")
    output = own["--output"]
    if output is not None:
        output = check_output(output, player_args)
    check_command_line(check, player_args)
    if output is not None:
        make_folder(output)
    if sys.stdout.isatty():
        player_args = ["--progress"] + player_args

    if own["--session"]:
        session = os.path.abspath(own["--session"])
        own_folder = False
    else:
        session = os.path.join(ROOT, "build", "play", str(os.getpid()))
        own_folder = True
    environment = session_environment(session)
    started_here = not session_running(environment)
    recorder = None
    work = None
    try:
        if started_here:
            print(f"play.py: starting the audio session in {session} ...", flush=True)
            subprocess.run([SESSION_SCRIPT, "start", session], check=True)
        work = tempfile.mkdtemp(prefix="play-", dir=session)
        recording = os.path.join(work, "recording.wav")
        if output is not None:
            recorder = start_recorder(recording, environment)
            player_args = ["--cue"] + player_args
        code, printed = run_player(player, player_args, environment, work)
        if recorder is not None:
            finish_recording(recorder)
            recorder = None
            # A failure before the scene leaves nothing to keep.
            if CUE_LINE.search(printed):
                write_trimmed(recording, output, printed)
        return code
    finally:
        if recorder is not None:
            stop(recorder)
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)
        if started_here:
            subprocess.run([SESSION_SCRIPT, "stop", session])
        if own_folder:
            shutil.rmtree(session, ignore_errors=True)
            try:
                os.rmdir(os.path.dirname(session))  # build/play, once no session uses it
            except OSError:
                pass


if __name__ == "__main__":
    sys.exit(main())
