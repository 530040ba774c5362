#!/usr/bin/env python3
"""The streaming tick's cost in figures the machine's load cannot move.

Runs the native tick_counts program (tests/bench/tick_counts.cpp) under
valgrind and prints, per rate, for healthy ticks (a cursor read, nothing to
refill) and refill ticks at 1 and 64 playing voices:

  instructions per voice-tick, healthy, 64 voices: provider N, floor M, ratio R
  cache lines per voice-tick, healthy, 64 voices: provider N, floor M

Instructions: callgrind, collecting inside the counted ticks alone, twice;
the two runs must agree to the instruction. The copy is glibc's vector loop
(its string-move path is turned off: valgrind counts each byte a string move
copies as an instruction).

Cache lines: lackey's trace of every data access, cut into ticks at the
program's marks; for each counted tick the distinct 64-byte lines it touched
of the provider's own static storage (every data section the link map places
from libsorvane.a: the provider allocates nothing), or of the floor's
records, summed and divided by the voice-ticks. The stack and the fakes'
memory are not counted.

  tools/tick_counts.py PROGRAM [--runs N] [--ticks N] [--work DIR]
"""

import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

LINE = 64
TOGGLES = ["--toggle-collect=counted_provider_tick", "--toggle-collect=counted_floor_tick"]
RATES = (22050, 44100)
VOICES = (1, 64)
# Goals: the instructions of a healthy voice-tick against the floor's, and
# the provider's lines a healthy voice-tick touches at 64 voices.
INSTRUCTION_GOALS = {1: 1.5, 64: 1.3}
LINE_GOAL = 1.0


def environment():
    # glibc's memcpy copies a refill's 16 KiB with a string move above this
    # threshold, which valgrind counts byte by byte: its vector loop instead.
    env = dict(os.environ)
    env["GLIBC_TUNABLES"] = "glibc.cpu.x86_rep_movsb_threshold=4294967295"
    return env


def phase_key(text):
    """'provider healthy voices=64 rate=22050 voice_ticks=123' -> key, voice_ticks."""
    words = text.split()
    fields = dict(w.split("=", 1) for w in words[2:])
    return (words[0], words[1], int(fields["voices"]), int(fields["rate"])), int(
        fields["voice_ticks"]
    )


def callgrind_counts(program, ticks, work):
    """Instructions per phase key: (total, voice_ticks)."""
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        if name.startswith("callgrind.out"):
            os.remove(os.path.join(work, name))
    out = os.path.join(work, "callgrind.out")
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--collect-atstart=no", *TOGGLES,
         f"--callgrind-out-file={out}", program, str(ticks)],
        env=environment(), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    counts = {}
    for name in os.listdir(work):
        if not re.fullmatch(r"callgrind\.out\.\d+", name):
            continue
        desc = total = None
        with open(os.path.join(work, name)) as f:
            for line in f:
                if line.startswith("desc: Trigger: Client Request: "):
                    desc = line.split(": ", 3)[3].strip()
                elif line.startswith("totals:"):
                    total = int(line.split()[1])
        if desc is not None and total is not None:
            key, voice_ticks = phase_key(desc)
            counts[key] = (total, voice_ticks)
    return counts


def provider_sections(map_path):
    """The link map's data sections from libsorvane.a: (start, end) at link addresses."""
    with open(map_path) as f:
        text = f.read()
    text = text[text.index("Linker script and memory map"):]
    sections = []
    pattern = re.compile(
        r"^ (\.\S+|COMMON)[ \t]*\n?[ \t]+0x([0-9a-f]+)[ \t]+0x([0-9a-f]+)[ \t]+(\S+)$", re.M
    )
    for m in pattern.finditer(text):
        name, start, size, source = m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        if size == 0 or "libsorvane.a(" not in source:
            continue
        if name == "COMMON" or name.startswith((".data", ".bss", ".rodata", ".tdata", ".tbss")):
            sections.append((start, start + size))
    # The global symbols the map lists inside those sections, to say where
    # the lines lie.
    symbols = []
    for m in re.finditer(r"^ {16}0x([0-9a-f]+) {16}(\S.*)$", text, re.M):
        at = int(m.group(1), 16)
        if any(start <= at < end for start, end in sections):
            symbols.append((at, m.group(2).strip()))
    return sections, sorted(symbols)


def printed(lines):
    """What the program prints first: names with an address and maybe a size."""
    seen = {}
    phases = {}
    for line in lines:
        words = line.split()
        if words[0] == "phase":
            phases[int(words[1])] = " ".join(words[2:])
        else:
            seen[words[0]] = [int(w, 16) if w.startswith("0x") else int(w) for w in words[1:]]
    return seen, phases


def lackey_lines(program, ticks, work):
    """Cache lines per phase key: (lines summed over the counted ticks, voice_ticks)."""
    args = [program, str(ticks)]
    # A first run under valgrind's null tool tells where the program's data
    # lies and which runs it makes; the traced run must place them alike.
    layout = subprocess.run(
        ["valgrind", "--tool=none", *args], env=environment(), check=True,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
    ).stdout.splitlines()
    seen, phases = printed(layout)
    sections, symbols = provider_sections(program + ".map")
    bias = seen["provider_state"][0] - dict((n, a) for a, n in symbols)["provider_state"]
    provider = [(a + bias, b + bias) for a, b in sections]
    floor_start, floor_size = seen["floor"]
    floor = [(floor_start, floor_start + floor_size)]
    ranges_of = {i: provider if text.startswith("provider") else floor
                 for i, text in phases.items()}
    mark_start, mark_count = seen["phase_marks"]
    phase_of = {format(mark_start + i, "08x"): i for i in range(mark_count)}
    tick_begin = format(seen["tick_marks"][0], "08x")
    tick_end = format(seen["tick_marks"][0] + 1, "08x")

    out_path = os.path.join(work, "lackey.out")
    read, write = os.pipe()
    with open(out_path, "w") as out:
        run = subprocess.Popen(
            ["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-fd={write}", *args],
            env=environment(), stdout=out, stderr=subprocess.DEVNULL, pass_fds=(write,),
        )
    os.close(write)
    lines_in = defaultdict(int)
    first_tick = {}
    phase = -1
    ranges = []
    touched = None
    # Lackey's lines: "I  addr,size" for an instruction, " L", " S" or " M"
    # and "addr,size" for a load, a store or both.
    with os.fdopen(read) as trace:
        for line in trace:
            if line[0] != " ":
                continue
            address, _, size = line[3:].partition(",")
            if touched is None:
                if address in phase_of:
                    phase = phase_of[address]
                    ranges = ranges_of.get(phase, [])
                elif address == tick_begin:
                    touched = set()
                continue
            if address == tick_end:
                lines_in[phase] += len(touched)
                first_tick.setdefault(phase, touched)
                touched = None
                continue
            at = int(address, 16)
            last = at + int(size) - 1
            for start, end in ranges:
                if at < end and last >= start:
                    touched.update(range(max(at, start) // LINE, min(last, end - 1) // LINE + 1))
    if run.wait() != 0:
        sys.exit("tick_counts failed under lackey")
    with open(out_path) as f:
        if printed(f.read().splitlines()) != (seen, phases):
            sys.exit("tick_counts placed its data differently under lackey")
    result = {}
    where = {}
    for index, text in phases.items():
        key, voice_ticks = phase_key(text)
        result[key] = (lines_in[index], voice_ticks)
        where[key] = defaultdict(int)
        for n in first_tick.get(index, ()):
            at = n * LINE - bias
            named = [name for start, name in symbols if start <= at]
            where[key][named[-1] if named else "unnamed"] += 1
    return result, where


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=2, help="callgrind runs that must agree")
    parser.add_argument("--ticks", type=int, default=400, help="ticks of each counted run")
    parser.add_argument("--trace-ticks", type=int, default=16, help="the same, traced")
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = args.work or os.path.join(os.path.dirname(os.path.abspath(args.program)), "tick-counts")
    os.makedirs(work, exist_ok=True)

    runs = [callgrind_counts(args.program, args.ticks, os.path.join(work, f"run{i + 1}"))
            for i in range(args.runs)]
    counts = runs[0]
    lines, where = lackey_lines(args.program, args.trace_ticks, work)

    def per(table, who, kind, voices, rate):
        total, voice_ticks = table[(who, kind, voices, rate)]
        return total / voice_ticks

    def voices_text(v):
        return "1 voice" if v == 1 else f"{v} voices"

    ratios = defaultdict(list)
    provider_lines = []
    for rate in RATES:
        print(f"at {rate} Hz:")
        for table, what, digits in ((counts, "instructions", 1), (lines, "cache lines", 2)):
            for kind in ("healthy", "refill"):
                for v in VOICES:
                    p = per(table, "provider", kind, v, rate)
                    f = per(table, "floor", kind, v, rate)
                    text = (f"{what} per voice-tick, {kind}, {voices_text(v)}: "
                            f"provider {p:.{digits}f}, floor {f:.{digits}f}")
                    if table is counts:
                        text += f", ratio {p / f:.2f}"
                        if kind == "healthy":
                            ratios[v].append(p / f)
                    elif kind == "healthy" and v == 64:
                        provider_lines.append(p)
                    print(text)
        parts = where[("provider", "healthy", 64, rate)]
        print("  the provider's lines of one healthy tick at 64 voices, by the record each "
              "begins in: " + ", ".join(f"{name} {n}" for name, n in sorted(parts.items())))
    for v in VOICES:
        worst = max(ratios[v])
        verdict = "met" if worst <= INSTRUCTION_GOALS[v] else "MISSED"
        print(f"goal: healthy instructions at {voices_text(v)} <= {INSTRUCTION_GOALS[v]} x the "
              f"floor's: {verdict} (ratio {', '.join(f'{r:.2f}' for r in ratios[v])})")
    worst = max(provider_lines)
    print(f"goal: provider lines per healthy voice-tick at 64 voices <= {LINE_GOAL:.0f}: "
          f"{'met' if worst <= LINE_GOAL else 'MISSED'} ({worst:.2f})")
    differing = [key for key in counts for other in runs[1:] if other.get(key) != counts[key]]
    if len(runs) > 1:
        if differing:
            print(f"WARNING: instruction counts differ between {len(runs)} runs: "
                  + "; ".join(" ".join(map(str, k)) for k in sorted(set(differing))))
        else:
            total = sum(t for t, _ in counts.values())
            print(f"instruction counts identical in {len(runs)} runs "
                  f"({total} instructions counted in each)")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
