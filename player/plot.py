#!/usr/bin/python3
"""Draws a played scene: the level of each channel over time, the
spectrogram of each channel, and a top-down map of the listener and each
voice's path, from a recording whose time 0 is the scene's (play.py
--output) and the player's report of the same run.

    plot.py RECORDING.wav REPORT.txt PICTURE.png [--title TEXT] [--top-hz HZ] [--levels-only]

On the time panels each voice's start, end report, loop passes, rate
changes, stops, ends and the places its stream fell behind (the player's
"could not keep up" lines) are marked in the voice's colour (a short loop's
passes over a long scene, every so many, as its label says), the host stalls
as grey spans and the places the mix clips in red; the channels' curves are
black and grey, apart from the voices' colours. The map shows, seen from
above (+x right, +z ahead), where the listener stands and faces, each
voice's path with its start (o) and end (x), its minimum distance (inside
it the voice is at full level) and, for a voice with a cone, the cone's
inside and outside angles. Needs matplotlib and numpy (Debian's
python3-matplotlib and python3-numpy, which tools/install-deps.sh installs).
"""

import argparse
import math
import re
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Circle, Wedge  # noqa: E402
from matplotlib.ticker import AutoMinorLocator, MaxNLocator  # noqa: E402

FULL_SCALE = 32768.0
CLIP = 32767  # a sample at full scale: the mix clipped there
LEVEL_WINDOW = 0.02  # seconds per level point, at the least
LEVEL_POINTS = 2000  # at the most across the picture: a long scene's curve stays a line
MARK_SPACING = 1 / 150  # of the time axis, at the least between one voice's pass marks
FLOOR_DB = -90.0
COLOURS = plt.get_cmap("tab10").colors
# The channels' curves in shades of grey: the colours are the voices'.
CHANNEL_COLOURS = ("black", "0.55")

T = r"^\s*(-?\d+\.\d+) s  "  # the time a report line starts with
VECTOR = r"\((-?[\d.e+-]+), (-?[\d.e+-]+), (-?[\d.e+-]+)\)"
LINES = {
    "start": re.compile(T + r"voice (\d+) starts: (.*)$", re.M),
    "again": re.compile(T + r"voice (\d+) starts again$", re.M),
    "report": re.compile(T + r"voice (\d+) end of sample", re.M),
    "rate": re.compile(T + r"voice (\d+) rate set to (\d+) Hz", re.M),
    "stop": re.compile(T + r"voice (\d+) (stopped|resumed)$", re.M),
    "ended": re.compile(T + r"voice (\d+) ended (?:by the player|at the end of the scene)", re.M),
    "position": re.compile(T + r"voice (\d+) position " + VECTOR, re.M),
    "velocity": re.compile(T + r"voice (\d+) velocity " + VECTOR + " per second", re.M),
    "late": re.compile(T + r"voice (\d+) could not keep up: .*?(\d+) half buffers? \((\d+) ms\)", re.M),
    "stall": re.compile(T + r"host stall: the mutex is held for (\d+) ms", re.M),
    "listener": re.compile(T + r"listener (position|facing) " + VECTOR, re.M),
    # Where the provider holds an object, read back as the scene plays (--paths).
    "path": re.compile(T + r"path: voice (\d+) at " + VECTOR + "$", re.M),
    "listener path": re.compile(T + r"path: listener at " + VECTOR + " facing " + VECTOR, re.M),
}
LISTENER_START = re.compile(r"^listener at " + VECTOR + r" facing " + VECTOR, re.M)


def vector(groups):
    return tuple(float(g) for g in groups)


class Voice:
    def __init__(self, number, at, line):
        self.number = number
        self.start = at
        self.source = line.split(" (", 1)[0]
        m = re.search(r"\((\d+)-bit (\d+) Hz[^,]*, ([\d.]+) (s|ms)", line)
        self.seconds = float(m.group(3)) / (1000.0 if m.group(4) == "ms" else 1.0) if m else 0.0
        self.data_rate = float(m.group(2)) if m else 1.0
        m = re.search(r" at " + VECTOR, line)
        self.position = vector(m.groups()) if m else (0.0, 0.0, 1.0)
        m = re.search(r"circling at radius ([\d.]+) and height (-?[\d.]+), a turn every ([\d.]+) s "
                      r"\(ahead, (right|left)", line)
        self.orbit = (float(m.group(1)), float(m.group(2)),
                      float(m.group(3)) * (1 if m.group(4) == "right" else -1)) if m else None
        m = re.search(r"moving " + VECTOR + " per second", line)
        self.velocity = vector(m.groups()) if m else None
        m = re.search(r"; volume \d+, rate (\d+) Hz", line)
        self.rate = float(m.group(1)) if m else self.data_rate
        m = re.search(r"plays (\d+) times|(loops endlessly)", line)
        self.passes = 0 if m and m.group(2) else int(m.group(1)) if m else 1
        m = re.search(r"the loop from ([\d.]+) s to (?:([\d.]+) s of the data|the end)", line)
        self.block = (float(m.group(1)), float(m.group(2)) if m.group(2) else self.seconds) \
            if m else (0.0, self.seconds)
        m = re.search(r"distances ([\d.]+) to ([\d.]+)", line)
        self.least = float(m.group(2)) if m else 1.0
        m = re.search(r"facing " + VECTOR + r", cone ([\d.]+) to ([\d.]+) degrees", line)
        self.facing = vector(m.groups()[:3]) if m else (0.0, 0.0, 1.0)
        self.cone = (float(m.group(4)), float(m.group(5))) if m else (360.0, 360.0)
        self.marks = []  # (time, kind, text)
        self.moves = []  # (time, "position" or "velocity", vector)
        self.held = []  # (time, position): where the provider said it was
        self.rates = []  # (time, rate set then)
        self.end = None

    @property
    def colour(self):
        return COLOURS[(self.number - 1) % len(COLOURS)]

    @property
    def label(self):
        return f"{self.number}: {self.source}"

    def pass_times(self, until):
        """When each pass after the first begins: the data heard runs at the
        rate of the moment, stands while the voice is stopped, and starts
        from its beginning when the voice starts again. (A resume goes on
        from where the provider's streaming stood, up to a buffer later in
        the data than what was heard: the passes after it may come that much
        earlier.)"""
        a, b = self.block
        if self.passes == 1 or b <= a:
            return []
        changes = [(t, "rate", rate) for t, rate in self.rates]
        changes += [(t, "again" if not said else said, None) for t, kind, said in self.marks
                    if kind in ("start", "stop")]
        changes += [(t, "stopped", None) for t, kind, _ in self.marks if kind in ("report", "ended")]
        changes = sorted(c for c in changes if c[0] >= self.start) + [(until, "until", None)]
        times = []
        t, heard, passes, speed, playing = self.start, 0.0, 0, self.rate / self.data_rate, True
        for at, what, value in changes:
            at = min(at, until)
            while playing and speed > 0 and (self.passes == 0 or passes < self.passes - 1):
                when = t + (b + passes * (b - a) - heard) / speed
                if when > at:
                    break
                times.append(when)
                passes += 1
            if playing:
                heard += (at - t) * speed
            t = at
            if what == "until":
                break
            if what == "rate":
                speed = value / self.data_rate
            else:
                playing = what != "stopped"
                if what == "again":
                    heard, passes = 0.0, 0
        return times

    def path(self, until):
        """(times, xs, zs) of its position from its start to its end: where
        the provider said it was, if the report has it, else where the
        player's settings put it."""
        end = self.end if self.end is not None else until
        if self.held:
            held = [(self.start, self.position)] + [h for h in self.held if h[0] <= end]
            return (np.array([t for t, _ in held]), [p[0] for _, p in held],
                    [p[2] for _, p in held])
        times = np.arange(self.start, max(end, self.start) + 0.05, 0.05)
        xs, zs = [], []
        for t in times:
            if self.orbit:
                radius, _, turn = self.orbit
                angle = 2 * math.pi * (t - self.start) / turn
                xs.append(radius * math.sin(angle))
                zs.append(radius * math.cos(angle))
                continue
            base, base_at, speed = self.position, self.start, self.velocity
            for at, kind, v in self.moves:
                if at > t:
                    break
                if kind == "position":
                    base, base_at = v, at
                else:
                    moved = moving(base, speed, at - base_at)
                    base, base_at, speed = moved, at, v
            here = moving(base, speed, t - base_at)
            xs.append(here[0])
            zs.append(here[2])
        return times, xs, zs


def moving(position, velocity, seconds):
    if velocity is None:
        return position
    return tuple(p + v * seconds for p, v in zip(position, velocity))


def read_report(text):
    voices = {}
    for m in LINES["start"].finditer(text):
        voices[int(m.group(2))] = Voice(int(m.group(2)), float(m.group(1)), m.group(3))

    def each(name):
        for m in LINES[name].finditer(text):
            voice = voices.get(int(m.group(2)))
            if voice is not None:
                yield float(m.group(1)), voice, m.groups()[2:]

    for t, voice, _ in each("again"):
        voice.marks.append((t, "start", ""))
    for t, voice, _ in each("report"):
        voice.marks.append((t, "report", ""))
        voice.end = t
    for t, voice, (rate,) in each("rate"):
        voice.marks.append((t, "rate", f"{rate} Hz"))
        voice.rates.append((t, float(rate)))
    for t, voice, (what,) in each("stop"):
        voice.marks.append((t, "stop" if what == "stopped" else "start", what))
    for t, voice, (_, ms) in each("late"):
        voice.marks.append((t, "late", f"{ms} ms late"))
    for t, voice, _ in each("ended"):
        voice.marks.append((t, "ended", ""))
        voice.end = t
    for t, voice, v in each("position"):
        voice.moves.append((t, "position", vector(v)))
    for t, voice, v in each("velocity"):
        voice.moves.append((t, "velocity", vector(v)))
    for t, voice, v in each("path"):
        voice.held.append((t, vector(v)))
    for voice in voices.values():
        voice.moves.sort(key=lambda move: move[0])
    stalls = [(float(m.group(1)), int(m.group(2)) / 1000.0) for m in LINES["stall"].finditer(text)]
    m = LISTENER_START.search(text)
    start = (vector(m.groups()[:3]), vector(m.groups()[3:])) if m else \
        ((0.0, 0.0, 0.0), (0.0, 0.0, 1.0))
    listener = [(0.0, "position", start[0]), (0.0, "facing", start[1])]
    held = list(LINES["listener path"].finditer(text))
    if held:  # where the provider said it was, rather than what the player set
        for m in held:
            listener += [(float(m.group(1)), "position", vector(m.groups()[1:4])),
                         (float(m.group(1)), "facing", vector(m.groups()[4:]))]
    else:
        listener += [(float(m.group(1)), m.group(2), vector(m.groups()[2:]))
                     for m in LINES["listener"].finditer(text)]
    return [voices[n] for n in sorted(voices)], stalls, listener


def read_recording(path):
    with wave.open(path, "rb") as w:
        rate, channels = w.getframerate(), w.getnchannels()
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return rate, samples.reshape(-1, channels).T.astype(np.int32)


def clip_times(channels, rate):
    """The times (s) at which a sample is at full scale, at most one per 10 ms."""
    hits = np.nonzero(np.any((channels >= CLIP) | (channels <= -CLIP - 1), axis=0))[0]
    return sorted(set(np.round(hits / rate, 2)))


def levels(samples, rate):
    window = max(1, int(rate * LEVEL_WINDOW), len(samples) // LEVEL_POINTS)
    count = len(samples) // window
    chunks = samples[:count * window].reshape(count, window) / FULL_SCALE
    rms = np.sqrt(np.mean(chunks ** 2, axis=1))
    return (np.arange(count) + 0.5) * window / rate, \
        np.maximum(20 * np.log10(np.maximum(rms, 1e-12)), FLOOR_DB)


STYLES = {"start": "-", "report": ":", "ended": "--", "stop": "--", "rate": "-.",
          "late": (0, (1, 1))}


def thinning(times, length):
    """Every how many marks to draw (1, 2, 5, 10, 20, 50, ...) so that no two
    drawn lie closer than MARK_SPACING of the axis: a short loop's passes over
    a long scene would otherwise be one solid band."""
    spacing = min((b - a for a, b in zip(times, times[1:])), default=length)
    power = 1
    while True:
        for every in (power, 2 * power, 5 * power):
            if every * max(spacing, 1e-9) >= MARK_SPACING * length:
                return every
        power *= 10


def mark_time_axis(ax, voices, stalls, clips, length, text=False):
    for voice in voices:
        marks = [(voice.start, "start", "")] + voice.marks
        for t, kind, said in marks:
            ax.axvline(t, color=voice.colour, linestyle=STYLES[kind],
                       linewidth=3.5 if kind == "late" else 1.3, alpha=0.9)
            if text and kind in ("start", "rate", "late"):
                ax.annotate(f"{voice.number}" + (f" {said}" if kind != "start" else ""),
                            (t, 1.0), xycoords=("data", "axes fraction"), xytext=(2, -11),
                            textcoords="offset points", color=voice.colour, fontsize=9)
        passes = voice.pass_times(voice.end if voice.end is not None else length)
        every = thinning(passes, length)
        for t in passes[every - 1::every]:
            ax.axvline(t, ymin=0.9, ymax=1.0, color=voice.colour, linewidth=1.5)
        if text and every > 1:
            ax.annotate(f"{voice.number}: a mark every {every} passes", (passes[every - 1], 0.9),
                        xycoords=("data", "axes fraction"), xytext=(2, -11),
                        textcoords="offset points", color=voice.colour, fontsize=9)
    for at, seconds in stalls:
        # At least a few pixels wide, however long the scene.
        ax.axvspan(at, at + max(seconds, length / 300), color="0.4", alpha=0.35, linewidth=0)
        if text:
            ax.annotate(f"stall {seconds * 1000:.0f} ms", (at, 0.0),
                        xycoords=("data", "axes fraction"), xytext=(3, 3),
                        textcoords="offset points", color="0.3", fontsize=9)
    for t in clips:
        ax.axvline(t, ymin=0.0, ymax=0.08, color="red", linewidth=1.5)


def draw_map(ax, voices, listener, length):
    spots = []
    for voice in voices:
        times, xs, zs = voice.path(length)
        ax.plot(xs, zs, color=voice.colour, linewidth=2, label=voice.label)
        ax.plot(xs[0], zs[0], "o", color=voice.colour, markersize=8)
        ax.plot(xs[-1], zs[-1], "x", color=voice.colour, markersize=9, markeredgewidth=2)
        ax.add_patch(Circle((xs[0], zs[0]), voice.least, fill=False, linestyle=":",
                            color=voice.colour, alpha=0.7))
        spots += list(zip(xs, zs))
    span = max([1.0] + [abs(c) for spot in spots for c in spot]) * 1.25
    for voice in voices:
        inside, outside = voice.cone
        if outside < 360.0:
            _, xs, zs = voice.path(length)
            facing = math.degrees(math.atan2(voice.facing[2], voice.facing[0]))
            for angle, alpha in ((outside, 0.12), (inside, 0.3)):
                ax.add_patch(Wedge((xs[0], zs[0]), span * 0.4, facing - angle / 2,
                                   facing + angle / 2, color=voice.colour, alpha=alpha))
    positions = [v for _, kind, v in listener if kind == "position"]
    ax.plot([p[0] for p in positions], [p[2] for p in positions], "k-", linewidth=1)
    where = positions[-1]
    face = [v for _, kind, v in listener if kind == "facing"][-1]
    norm = math.hypot(face[0], face[2]) or 1.0
    ax.plot(where[0], where[2], "ks", markersize=9, label="listener")
    arrow = span * 0.15 / norm
    ax.annotate("", (where[0] + face[0] * arrow, where[2] + face[2] * arrow),
                (where[0], where[2]), arrowprops={"arrowstyle": "->", "linewidth": 2})
    ax.set_xlim(-span, span)
    ax.set_ylim(-span, span)
    ax.set_aspect("equal")
    ax.grid(True, alpha=0.3)
    ax.set_xlabel("x (right)")
    ax.set_ylabel("z (ahead)")
    ax.set_title("seen from above: the listener (square, facing\nthe arrow) and each voice's path")
    ax.legend(loc="upper left", bbox_to_anchor=(0.0, -0.1), ncol=2, fontsize=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("recording")
    parser.add_argument("report")
    parser.add_argument("picture")
    parser.add_argument("--title", default="")
    parser.add_argument("--top-hz", type=float, default=8000.0)
    parser.add_argument("--levels-only", action="store_true",
                        help="the level panel alone, as wide as the picture")
    options = parser.parse_args()
    with open(options.report, errors="replace") as f:
        voices, stalls, listener = read_report(f.read())
    rate, channels = read_recording(options.recording)
    length = channels.shape[1] / rate
    clips = clip_times(channels, rate)

    if options.levels_only:
        figure = plt.figure(figsize=(16, 6), dpi=100)
        figure.subplots_adjust(top=0.8, bottom=0.1, left=0.06, right=0.98)
        level_axis = figure.add_subplot(1, 1, 1)
    else:
        figure = plt.figure(figsize=(20, 12), dpi=100)
        grid = figure.add_gridspec(3, 2, width_ratios=[2.2, 1], hspace=0.35, wspace=0.15)
        level_axis = figure.add_subplot(grid[0, 0])
    names = ("left", "right")
    for which, (style, width) in enumerate((("-", 2.6), ("--", 1.2))):
        if which < channels.shape[0]:
            times, db = levels(channels[which], rate)
            level_axis.plot(times, db, style, linewidth=width, label=names[which],
                            color=CHANNEL_COLOURS[which])
    level_axis.set_ylim(FLOOR_DB, 3)
    level_axis.set_ylabel("level (dB full scale)")
    level_axis.set_title("level of each channel (left solid, right dashed over it)")
    level_axis.legend(loc="lower right", fontsize=9)
    mark_time_axis(level_axis, voices, stalls, clips, length, text=True)
    time_axes = [level_axis]
    for which in range(0 if options.levels_only else min(2, channels.shape[0])):
        ax = figure.add_subplot(grid[1 + which, 0], sharex=level_axis)
        time_axes.append(ax)
        # A noise floor far below the scale: digital silence would be -inf dB.
        floor = np.random.default_rng(0).normal(0.0, 1e-7, channels.shape[1])
        x = channels[which] / FULL_SCALE + floor
        _, _, _, image = ax.specgram(x, NFFT=2048, Fs=rate, noverlap=1024, scale="dB",
                                     mode="magnitude", vmin=-110, vmax=-10, cmap="magma")
        ax.set_ylim(0, min(options.top_hz, rate / 2))
        ax.set_ylabel("frequency (Hz)")
        ax.set_title(f"spectrogram of the {names[which]} channel")
        colour_bar = figure.colorbar(image, ax=ax, pad=0.01)
        colour_bar.set_label("dB full scale")
        mark_time_axis(ax, voices, stalls, clips, length)
        if which == 0:  # the same width as the spectrograms, which have a colour bar
            figure.colorbar(image, ax=level_axis, pad=0.01).ax.set_visible(False)
    for ax in time_axes:
        ax.set_xlim(0, length)
        ax.xaxis.set_major_locator(MaxNLocator(nbins=16, steps=[1, 2, 2.5, 5, 10]))
        ax.xaxis.set_minor_locator(AutoMinorLocator())
        ax.grid(True, axis="x", alpha=0.3)
    time_axes[-1].set_xlabel("scene time (s)")
    if not options.levels_only:
        draw_map(figure.add_subplot(grid[:, 1]), voices, listener, length)
    warning = f"   the mix clips at {len(clips)} places (red), first at {clips[0]:.2f} s" \
        if clips else ""
    late = sorted((t, voice.number) for voice in voices for t, kind, _ in voice.marks
                  if kind == "late")
    if late:
        warning += "   " + ", ".join(f"voice {n}'s stream fell behind at {t:.2f} s"
                                      for t, n in late[:3]) + (" ..." if len(late) > 3 else "") \
            + " (thick dotted)"
    figure.suptitle((options.title or "the scene") + warning + "\nmarks: start and resume (solid), "
                    "end report (dotted), end by the player or stop (dashed), rate change "
                    "(dash-dot), loop passes (short, at the top), host stalls (grey)",
                    fontsize=13, color="red" if warning else "black")
    figure.savefig(options.picture)
    return 0


if __name__ == "__main__":
    sys.exit(main())
