"""The private audio session from Python: its environment, Windows programs
run under Wine in it, and a recorder of its null sink. Shared by the player's
wrapper (player/play.py) and the end-to-end tests; the session itself is
started and stopped by tools/audio-session.sh."""

import os
import re
import signal
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SESSION_SCRIPT = os.path.join(ROOT, "tools", "audio-session.sh")
RATE = 44100  # the recording: 16-bit stereo at this rate
LATENCY = 0.4  # seconds the end of a program's sound may take to reach the recording
WINE_NOISE = ("wine:", "ALSA lib")  # lines of Wine's own on a program's error output


def session_environment(session):
    """The environment that reaches the session's PulseAudio and Wine prefix."""
    out = subprocess.run([SESSION_SCRIPT, "env", session], capture_output=True, text=True,
                         check=True).stdout
    environment = dict(os.environ)
    for line in out.splitlines():
        m = re.match(r'export (\w+)="(.*)"$', line)
        if m:
            value = m.group(2)
            if value.startswith("${"):  # a default for a variable not set
                name, default = value[2:-1].split(":-", 1)
                value = os.environ.get(name, default)
            environment[m.group(1)] = value
    return environment


def start_wine(program, args, environment, out, err, **options):
    """Starts a Windows program under Wine with the session's environment
    (None: this process's), its output into the files out and err: through
    pipes Wine runs slowly or hangs. Answers the process."""
    return subprocess.Popen(["wine", program, *args], env=environment, stdout=out, stderr=err,
                            **options)


def wait_for(process, timeout):
    """The process's exit code, or "timeout" once it has been killed for
    running longer than timeout seconds."""
    try:
        return process.wait(timeout=max(0.0, timeout))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return "timeout"


def program_errors(path):
    """A program's error output as written to path, without Wine's lines."""
    with open(path) as f:
        return "".join(line for line in f if not line.startswith(WINE_NOISE))


def start_recorder(path, environment=None, own_process_group=False, ready_seconds=0.2):
    """Records the sink into path (removed first: an old file's size would
    fool the wait). Answers the recorder once it records, that is once
    ready_seconds of the sink's silence have reached the file, or None after
    10 s without."""
    if os.path.exists(path):
        os.remove(path)
    recorder = subprocess.Popen(
        ["parec", "-d", "cap.monitor", "--format=s16le", "--channels=2", f"--rate={RATE}",
         "--file-format=wav", "--latency-msec=20", path],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=own_process_group)
    deadline = time.monotonic() + 10.0
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 44 + int(RATE * 4 * ready_seconds):
            return recorder
        time.sleep(0.02)
    stop(recorder)
    return None


def finish_recording(recorder):
    """Stops a recorder once the end of what was played has reached it."""
    time.sleep(LATENCY)
    stop(recorder)


def stop(process):
    """Ends a recorder (or any process) as Ctrl-C would, killing it if it
    does not end within 10 s."""
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
