#!/usr/bin/env python3
"""Misuses of the host contract, each made by host_misuse.exe against
sorvane.dll on the stand-in host: the program must get through to its end
and exit 0 (not hang, not crash), with the host's documented text as its
last error and one debug line of the host for each misuse.

    host_misuse.py --build build/win32 --session build/win32/e2e [SCENARIO...]
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from audio_session import session_environment, start_wine, wait_for  # noqa: E402
from runner import Checks, registry, run_table  # noqa: E402

DEBUG_LINE = re.compile(r'OutputDebugStringA "vyr32: (.*?)(?:\\n)?"$', re.M)
THREAD = r"thread \d+"
PROVIDER = r"provider \d+ \(sorvane\.dll\)"

SCENARIOS, scenario = registry()


@scenario
def entry_without_mutex():
    """A voice started through a plain pointer without the host mutex, while
    another thread calls under it: said once, the end is reported and the
    other thread goes on."""
    said = (rf"Y3D_start_3D_sample on {THREAD} without the host mutex: every entry is called "
            r"with it held \(called all the same; said once per entry and thread\)")
    return [said], [said], ["end reports: 1", "the other thread went on: yes"]


@scenario
def unload_active():
    """The provider unloaded while active with a voice looping: the host
    deactivates it first and no timer runs into the unloaded library."""
    said = (rf"vyr32_unload_provider of {PROVIDER}, which is still active: deactivated first "
            r"with its Y3D_activate\(0\), then unloaded; deactivate a provider before unloading it")
    return [said], [said], ["still loaded: no"]


@scenario
def activate_before_startup():
    """Activation before vyr32_startup: refused by the host, which says why;
    after the start-up the same call succeeds."""
    said = r"Y3D_activate before vyr32_startup: refused, the provider was not called"
    return [said], [said], ["activation before start-up answered 8",
                            "activation after start-up answered 0"]


@scenario
def shutdown_with_provider():
    """vyr32_shutdown with the provider active and a voice playing, then an
    entry called after it: deactivated and unloaded, then refused."""
    shut = (rf"vyr32_shutdown with {PROVIDER} still active: deactivated with its "
            r"Y3D_activate\(0\) and unloaded; deactivate and unload providers before shutting the "
            r"host down")
    after = r"Y3D_3D_sample_status after vyr32_shutdown: refused, the provider was not called"
    return [shut, after], [shut, after], ["status after shut-down answered 0"]


@scenario
def mutex_kept_at_exit():
    """The host mutex taken and never given back, then vyr32_shutdown and the
    program's end: both said, neither waits."""
    shut = (rf"vyr32_shutdown on {THREAD}, which holds the host mutex, taken 1 more times than "
            r"given back: the host shuts down all the same and the thread keeps the mutex")
    end = rf"the program ends with the host mutex held by {THREAD}, taken and never given back"
    return [shut], [shut, end], []


def run(name, build, session, _options):
    texts, lines, printed = SCENARIOS[name]()
    results = os.path.join(session, "results", "host_misuse", name)
    os.makedirs(results, exist_ok=True)
    out_path, err_path = os.path.join(results, "run.out"), os.path.join(results, "run.err")
    environment = session_environment(session)
    environment["WINEDEBUG"] = "-all,+debugstr"
    with open(out_path, "w") as out, open(err_path, "w") as err:
        code = wait_for(start_wine(os.path.join(build, "host_misuse.exe"), [name], environment,
                                   out, err, cwd=build), 60)
    with open(out_path) as f:
        output = f.read()
    with open(err_path) as f:
        debug = DEBUG_LINE.findall(f.read())
    checks = Checks()
    checks.check(code == 0, f"exit code {code} (expected 0)")
    checks.check(f"host_misuse: {name} done" in output, "the program got to its end")
    host_texts = re.findall(r"^host: (.*)$", output, re.M)
    checks.check(len(host_texts) == len(texts)
                 and all(re.fullmatch(t, h) for t, h in zip(texts, host_texts)),
                 f"the host's text after each misuse: {host_texts}")
    checks.check(len(debug) == len(lines) and all(re.fullmatch(t, d) for t, d in zip(lines, debug)),
                 f"one debug line of the host each: {debug}")
    for line in printed:
        checks.check(line in output, f"printed {line!r}")
    if checks.failed:
        print(output)
    return checks


if __name__ == "__main__":
    sys.exit(run_table(__doc__, SCENARIOS, run))
