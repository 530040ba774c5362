#!/usr/bin/env python3
"""Plays a scene with the player in the private audio session and, with
--output, records what was heard into a WAV file whose time 0 is the scene's
time 0.

    player/play.py [--output FILE.wav] [--session DIR] [--build DIR] PLAYER OPTIONS...

Every other option goes to the player (see `player.exe --help`). The session
(tools/audio-session.sh: a PulseAudio null sink and a Wine prefix) is DIR if
given and already started, else one of its own in build/play, started and
stopped here. The recording is 44100 Hz 16-bit stereo.

To find the scene's time 0 in the recording the player plays a short cue
first (--cue) and says how long before time 0 it started; the cue goes
through the same provider, DirectSound and sink as the voices, so the time
the sound takes to reach the recording is the same for both and drops out.
Ctrl-C reaches the player, which ends the scene; what was recorded until then
is kept. The exit status is the player's.
"""

import array
import os
import re
import signal
import subprocess
import sys
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import audio_session  # noqa: E402
from audio_session import (RATE, SESSION_SCRIPT, finish_recording, program_errors,  # noqa: E402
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
            if argv[i] in ("--help", "-h") and not rest:
                print(__doc__.strip())
                sys.exit(0)
            rest.append(argv[i])
            i += 1
    return own, rest


def session_running(environment):
    return subprocess.run(["pactl", "info"], env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_recorder(path, environment):
    # Ctrl-C ends the scene, not the recording.
    recorder = audio_session.start_recorder(path, environment, own_process_group=True)
    if recorder is None:
        fail("the recorder did not start (is the audio session up?)")
    return recorder


def run_player(program, args, environment, out_path, err_path):
    """Runs the player with its output in files, showing its lines as they
    come."""
    with open(out_path, "w") as out, open(err_path, "w") as err:
        # In a session of its own, the player hears of a Ctrl-C only from
        # here: once, which ends the scene (a second one would end it at once).
        player = start_wine(program, args, environment, out, err, start_new_session=True)
    signal.signal(signal.SIGINT, lambda number, frame: player.send_signal(signal.SIGINT))
    shown = 0
    while True:
        try:
            finished = player.wait(timeout=0.05)
        except subprocess.TimeoutExpired:
            finished = None
        with open(out_path, "rb") as f:
            f.seek(shown)
            text = f.read()
        if text.endswith(b"\r") and finished is None:
            text = text[:-1]  # the rest of a line's end comes later
        shown += len(text)
        sys.stdout.write(text.replace(b"\r\n", b"\n").decode(errors="replace"))
        sys.stdout.flush()
        if finished is not None:
            break
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.stderr.write(program_errors(err_path))
    with open(out_path) as f:
        return player.returncode, f.read()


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
    with wave.open(output, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        if sys.byteorder != "little":
            kept.byteswap()
        w.writeframes(kept.tobytes())
    print(f"play.py: recorded {output} ({len(kept) // 2 / RATE:.2f} s, 44100 Hz 16-bit stereo; "
          f"its time 0 is the scene's time 0)")


def main():
    own, player_args = split_arguments(sys.argv[1:])
    build = os.path.abspath(own["--build"] or os.path.join(ROOT, "build", "win32"))
    player = os.path.join(build, "player.exe")
    if not os.path.exists(player):
        fail(f"no {player}; build it first: ./tools/build.sh win32")
    session = os.path.abspath(own["--session"] or os.path.join(ROOT, "build", "play"))
    environment = session_environment(session)
    started_here = not session_running(environment)
    if started_here:
        print(f"play.py: starting the audio session in {session} ...", flush=True)
        subprocess.run([SESSION_SCRIPT, "start", session], check=True)
    recorder = None
    try:
        work = os.path.join(session, "play")
        os.makedirs(work, exist_ok=True)
        tag = os.path.join(work, f"play-{os.getpid()}")
        output = own["--output"]
        if output is not None:
            recorder = start_recorder(tag + ".wav", environment)
            player_args = ["--cue"] + player_args
        code, printed = run_player(player, player_args, environment, tag + ".out", tag + ".err")
        if recorder is not None:
            finish_recording(recorder)
            recorder = None
            # A bad command line or a failure before the scene leaves nothing to keep.
            if CUE_LINE.search(printed):
                write_trimmed(tag + ".wav", output, printed)
            os.remove(tag + ".wav")
        return code
    finally:
        if recorder is not None:
            stop(recorder)
        if started_here:
            subprocess.run([SESSION_SCRIPT, "stop", session])


if __name__ == "__main__":
    sys.exit(main())
