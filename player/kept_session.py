"""The audio session play.py keeps between runs, and the lock that gives a
session to one run at a time.

A run without --session plays in build/play/session, which the first run
starts and later runs find running: a second audition starts without the
servers' start. A watcher beside it (this file run as a program) keeps one
stream open on the sink, so that a recorder hears it at once, and stops the
session and removes its folder once no run has used it for IDLE seconds
(300; the environment variable PLAY_IDLE_SECONDS sets another);
`play.py --stop-session` does the same at once.

    kept_session.py DIR     the watcher (play.py starts it, detached)
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from audio_session import SESSION_SCRIPT, session_environment, stop  # noqa: E402

KEPT = os.path.join(ROOT, "build", "play", "session")
# Seconds without a run before the kept session stops itself.
IDLE = float(os.environ.get("PLAY_IDLE_SECONDS", "300"))
STOPPING = "the kept session's stop"  # what the lock says while the session stops
LOOK = 1.0  # seconds between the watcher's looks


def lock_path(session):
    return os.path.join(session, "play.lock")


def watcher_path(session):
    return os.path.join(session, "watcher.pid")


def used_path(session):
    """Touched by each run as it ends: the idle time counts from it."""
    return os.path.join(session, "last-run")


class SessionLock:
    """One run at a time in a session: an flock on a file in its folder,
    which says who holds it."""

    def __init__(self, session):
        self.session = session
        self.fd = None

    def take(self, holder, wait_for_stop=30.0):
        """Takes the lock, saying holder in it. Answers None, or what the
        lock says of the run that holds it. A session that is stopping is
        waited for, as it is gone a moment later."""
        path = lock_path(self.session)
        deadline = time.monotonic() + wait_for_stop
        while True:
            os.makedirs(self.session, exist_ok=True)
            fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                said = os.read(fd, 4096).decode(errors="replace").strip()
                os.close(fd)
                if said.startswith(STOPPING) and time.monotonic() < deadline:
                    time.sleep(0.1)
                    continue
                return said or "another run"
            # A stop may have removed the file between the open and the lock.
            try:
                same = os.stat(path).st_ino == os.fstat(fd).st_ino
            except FileNotFoundError:
                same = False
            if not same:
                os.close(fd)
                continue
            self.fd = fd
            self.say(holder)
            return None

    def say(self, holder):
        os.ftruncate(self.fd, 0)
        os.pwrite(self.fd, holder.encode(), 0)

    def release(self):
        """Gives the lock up; its file goes (a run that opened it meanwhile
        sees another file at its path, and takes that one)."""
        if self.fd is not None:
            try:
                os.remove(lock_path(self.session))
            except OSError:
                pass
            os.close(self.fd)
            self.fd = None


def watcher_pid(session):
    """The watcher's process id, if it runs."""
    try:
        with open(watcher_path(session)) as f:
            pid = int(f.read().strip())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if b"kept_session.py" not in f.read():
                return None  # the file outlived its watcher
        return pid
    except (OSError, ValueError):
        return None


def start_watcher(session):
    """The watcher, detached from the terminal and from the run that starts it."""
    if watcher_pid(session) is not None:
        return
    logs = os.path.join(session, "logs")
    os.makedirs(logs, exist_ok=True)
    with open(os.path.join(logs, "watcher.log"), "a") as log:
        subprocess.Popen([sys.executable, os.path.abspath(__file__), session],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                         start_new_session=True, close_fds=True)


def touch_used(session):
    try:
        with open(used_path(session), "a"):
            pass
        os.utime(used_path(session))
    except OSError:
        pass


def stop_session(session, remove):
    """Stops the session's servers (with its lock held), its watcher first;
    removes its folder if asked. The lock's file goes with the folder."""
    pid = watcher_pid(session)
    if pid is not None and pid != os.getpid():
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    subprocess.run([SESSION_SCRIPT, "stop", session], stdout=subprocess.DEVNULL)
    if remove:
        shutil.rmtree(session, ignore_errors=True)
        try:
            os.rmdir(os.path.dirname(session))  # build/play, once empty
        except OSError:
            pass


def idle_for(session):
    try:
        return time.time() - os.path.getmtime(used_path(session))
    except OSError:
        return IDLE  # no run has ended here: as idle as can be


def watch(session):
    """Keeps a stream open on the sink, and stops the session once idle."""
    ended = []
    signal.signal(signal.SIGTERM, lambda number, frame: ended.append(number))
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    with open(watcher_path(session), "w") as f:
        f.write(f"{os.getpid()}\n")
    environment = session_environment(session)
    # A monitor that nobody records wakes slowly: the first recorder of a
    # run would wait over a second for its first sound. One stream that
    # stays keeps it awake.
    keeper = subprocess.Popen(["parec", "-d", "cap.monitor", "--latency-msec=20"],
                              env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    lock = SessionLock(session)
    try:
        while not ended:
            time.sleep(LOOK)
            if keeper.poll() is not None:
                return  # the session was stopped from outside
            if idle_for(session) < IDLE or ended:
                continue
            if lock.take(STOPPING, wait_for_stop=0) is None:
                if idle_for(session) >= IDLE:
                    stop(keeper)
                    stop_session(session, remove=True)
                    return
                lock.release()
    finally:
        if keeper.poll() is None:
            stop(keeper)
        lock.release()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    watch(os.path.abspath(sys.argv[1]))
