#!/usr/bin/env python3
"""The shipped code's layers, read from its include graph.

From the bottom: the host contract (host/, and the public header in
include/), the engine (engine/), the entries (entries/). A file may include
its own folder and the folders below it, never one above, so no circle
between folders can form. The scope guards are the only callers of the
pairings they wrap, no code reaches a shared field but through its type, and
no code but one layer calls through a DirectSound interface. An entry file
includes no other entry's header: entries reach each other's work through
the engine, so that none checks a handle, takes a guard or commits a batch
a second time for another. The tables (entries/tables.*), which register
every entry, are the exception. An entry includes of the host contract
only the calling convention (host/call.h): it looks the handle up,
forwards to the engine and answers, and the engine alone calls the host
and DirectSound; the entry point and the tables, which register with the
host's broker, also include its declarations. The test hooks
(engine/testing.h) are included by no shipped file but those that define
them.

    python3 tests/layers.py [ROOT]    # prints the folder graph; exit 1 on a fault
"""

import os
import re
import sys

LAYERS = {"include": 0, "host": 0, "engine": 1, "entries": 2}

# Calls that only the guard wrapping them may make, and the files (by the
# start of their path) where it lives.
GUARDED = [
    ("ds_lock()", r"\bds_lock\s*\(", "host/ds_guard."),
    ("ds_unlock()", r"\bds_unlock\s*\(", "host/ds_guard."),
    ("slot_acquire()", r"\bslot_acquire\s*\(", "engine/slots."),
    ("slot_release()", r"\bslot_release\s*\(", "engine/slots."),
    ("busy_increment()", r"\bbusy_increment\s*\(", "engine/slots."),
    ("busy_decrement()", r"\bbusy_decrement\s*\(", "engine/slots."),
    # Shared fields are reached through their type, which alone wraps them.
    ("std::atomic_ref", r"\bstd::atomic_ref\b", "engine/shared.h"),
    ("std::atomic<>", r"\bstd::atomic\s*<", "engine/shared.h"),
    # Every call through a DirectSound interface is made in one layer.
    ("a call through a DirectSound interface", r"->\s*vtbl\s*->", "host/ds_calls.cpp"),
    # The system services are reached by the provider's own names, which a
    # test build can bind to its table (host/system.h).
    ("a system service by the system's name",
     r"\b(?:timeGetTime|Sleep|GetEnvironmentVariableA|OutputDebugStringA)\s*\(", "host/system.h"),
]

# A guard made as a temporary, not a named object, ends before the next
# statement: what it should bracket then runs without it.
# Read in source files, where no class declares a guard's constructors.
TEMPORARY_GUARD = re.compile(
    r"^\s*(?:const\s+)?(ds_guard|slot_hold|service_hold)\s*(?:\([^;{}]*\)|\{[^;{}]*\})\s*;", re.M)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

TABLES = "entries/tables."

# What of the host contract an entry may include, and the files that also
# reach the broker.
ENTRY_HOST_HEADERS = {"host/call.h"}
BROKER_HEADER = "host/host_library.h"
BROKER_USERS = ("entries/dll_main.", TABLES)

# What only tests reach, and the shipped files that define it.
TEST_HOOKS = "engine/testing.h"
TEST_HOOK_DEFINERS = {"engine/provider.cpp", "engine/volume.cpp", "engine/copy.cpp",
                      "engine/service_points.cpp"}


def includes_other_entry(path, target):
    """An entry file including another entry's header, not the tables'."""
    if not path.startswith("entries/") or not target.startswith("entries/"):
        return False
    own = os.path.splitext(path)[0] + ".h"
    return target != own and not path.startswith(TABLES) and not target.startswith(TABLES)


def entry_includes_host(path, target):
    """An entry file including a host header beyond what entries need."""
    if not path.startswith("entries/") or not target.startswith("host/"):
        return False
    if target in ENTRY_HOST_HEADERS:
        return False
    return not (target == BROKER_HEADER and path.startswith(BROKER_USERS))


def shipped_files(root):
    for folder in LAYERS:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def folder_of(path):
    return path.split("/")[0]


def code_of(text):
    """The text without comments, so that prose naming a call is no call."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def check(root):
    faults = []
    edges = {}
    for path in shipped_files(root):
        text = open(os.path.join(root, path), encoding="utf-8").read()
        here = folder_of(path)
        for target in INCLUDE.findall(text):
            # The public header is included by its name under include/.
            there = "include" if target.startswith("sorvane/") else folder_of(target)
            if there not in LAYERS:
                faults.append(f"{path} includes {target}, which does not ship")
                continue
            if there != here:
                edges.setdefault((here, there), []).append(path)
            if LAYERS[there] > LAYERS[here]:
                faults.append(f"{path} includes {target}, a layer above its own")
            if includes_other_entry(path, target):
                faults.append(f"{path} includes {target}, another entry's header")
            if entry_includes_host(path, target):
                faults.append(f"{path} includes {target}: an entry forwards to the engine")
            if target == TEST_HOOKS and path not in TEST_HOOK_DEFINERS:
                faults.append(f"{path} includes {target}, the tests' hooks")
        code = code_of(text)
        for guard in TEMPORARY_GUARD.findall(code) if path.endswith(".cpp") else []:
            faults.append(f"{path} makes a {guard} that is no named object")
        for name, call, home in GUARDED:
            if not path.startswith(home) and re.search(call, code):
                faults.append(f"{path} uses {name} outside {home}*")
    return edges, faults


def counted(n, noun):
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    edges, faults = check(root)
    for (here, there), paths in sorted(edges.items()):
        print(f"{here} -> {there}  ({counted(len(paths), 'include')} from"
              f" {counted(len(set(paths)), 'file')})")
    for fault in faults:
        print("FAULT:", fault)
    if faults:
        return 1
    print("layers: host, include < engine < entries; no circle, guards alone pair;"
          " entries include no other entry and of host/ only host/call.h;"
          " test hooks reach no shipped caller")
    return 0


if __name__ == "__main__":
    sys.exit(main())
