"""The private audio session from Python: its environment, and a recorder of
its null sink. Shared by the player's wrapper (player/play.py) and the
end-to-end tests; the session itself is started and stopped by
tools/audio-session.sh."""

import os
import re
import signal
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SESSION_SCRIPT = os.path.join(ROOT, "tools", "audio-session.sh")
RATE = 44100  # the recording: 16-bit stereo at this rate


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


def start_recorder(path, environment=None, own_process_group=False):
    """Records the sink into path (removed first: an old file's size would
    fool the wait). Answers the recorder once it records, that is once the
    sink's silence reaches the file, or None after 10 s without."""
    if os.path.exists(path):
        os.remove(path)
    recorder = subprocess.Popen(
        ["parec", "-d", "cap.monitor", "--format=s16le", "--channels=2", f"--rate={RATE}",
         "--file-format=wav", "--latency-msec=20", path],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=own_process_group)
    deadline = time.monotonic() + 10.0
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 44 + RATE * 4 // 5:
            return recorder
        time.sleep(0.02)
    stop(recorder)
    return None


def stop(process):
    """Ends a recorder (or any process) as Ctrl-C would, killing it if it
    does not end within 10 s."""
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
