#!/usr/bin/env python3
"""Draws a stereo recording over time as a PNG: the level of both channels
(left in blue, right in orange, from -60 to 0 dB, a grid line every 10 dB),
or, with --spectrogram once per channel, the raw spectrograms that sox drew
of each channel (`sox ... remix N ... spectrogram -r`), a panel per channel
with its frequency ticks, framed with a time axis. A grid line marks every
second.
A sound circling the listener shows as the two level curves taking turns on
top.

With --report, the player's output marks each voice's start (green), end of
sample report (red) and end by the player (grey) on the time axis, each
labelled with the voice's number; the recording's time 0 must then be the
scene's (player/play.py --output writes such recordings).

    plot-levels.py RECORDING.wav PICTURE.png [TITLE] [--report PLAYER_OUTPUT]
                   [--spectrogram LEFT_RAW.png --spectrogram RIGHT_RAW.png [--top-hz HZ]]
"""

import argparse
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from audio import Recording, to_db  # noqa: E402

WIDTH, HEIGHT = 1200, 420
LEFT_MARGIN, RIGHT_MARGIN, TOP, BOTTOM = 50, 20, 40, 40
PANEL_GAP = 14  # pixels between the channels' spectrograms
FLOOR_DB = -60.0
BACKGROUND = (16, 16, 24)
GRID = (60, 60, 80)
TEXT = (210, 210, 220)
LEFT = (90, 160, 255)
RIGHT = (255, 150, 40)
START = (80, 220, 110)
REPORT = (255, 70, 70)
ENDED = (150, 150, 160)
MARKS = re.compile(r"^\s*(\d+\.\d+) s\s+voice (\d+) (starts|end of sample|ended)", re.M)

# A 5 by 7 font for the few characters the labels use.
GLYPHS = {
    "0": "01110 10001 10011 10101 11001 10001 01110",
    "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111",
    "3": "11110 00001 00001 01110 00001 00001 11110",
    "4": "00010 00110 01010 10010 11111 00010 00010",
    "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110",
    "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110",
    "9": "01110 10001 10001 01111 00001 00010 01100",
    "-": "00000 00000 00000 11111 00000 00000 00000",
    " ": "00000 00000 00000 00000 00000 00000 00000",
    ":": "00000 00100 00000 00000 00000 00100 00000",
    ",": "00000 00000 00000 00000 00110 00100 01000",
    "a": "00000 00000 01110 00001 01111 10001 01111",
    "B": "11110 10001 10001 11110 10001 10001 11110",
    "S": "01111 10000 10000 01110 00001 00001 11110",
    "c": "00000 00000 01110 10000 10000 10001 01110",
    "d": "00001 00001 01101 10011 10001 10001 01111",
    "e": "00000 00000 01110 10001 11111 10000 01110",
    "f": "00110 01001 01000 11100 01000 01000 01000",
    "g": "00000 01111 10001 10001 01111 00001 01110",
    "h": "10000 10000 10110 11001 10001 10001 10001",
    "i": "00100 00000 01100 00100 00100 00100 01110",
    "l": "01100 00100 00100 00100 00100 00100 01110",
    "m": "00000 00000 11010 10101 10101 10001 10001",
    "n": "00000 00000 10110 11001 10001 10001 10001",
    "o": "00000 00000 01110 10001 10001 10001 01110",
    "r": "00000 00000 10110 11001 10000 10000 10000",
    "s": "00000 00000 01110 10000 01110 00001 11110",
    "t": "01000 01000 11100 01000 01000 01001 00110",
    "u": "00000 00000 10001 10001 10001 10011 01101",
    "v": "00000 00000 10001 10001 10001 01010 00100",
    "w": "00000 00000 10001 10001 10101 10101 01010",
    "y": "00000 00000 10001 10001 01111 00001 01110",
    "b": "10000 10000 10110 11001 10001 10001 11110",
    "k": "10000 10000 10010 10100 11000 10100 10010",
    "p": "00000 00000 11110 10001 11110 10000 10000",
    "x": "00000 00000 10001 01010 00100 01010 10001",
    "z": "00000 00000 11111 00010 00100 01000 11111",
    "H": "10001 10001 10001 11111 10001 10001 10001",
    ".": "00000 00000 00000 00000 00000 01100 01100",
    "(": "00010 00100 01000 01000 01000 00100 00010",
    ")": "01000 00100 00010 00010 00010 00100 01000",
}


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [bytearray(bytes(BACKGROUND) * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][3 * x : 3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def text(self, x, y, words, colour, scale=2):
        for character in words:
            rows = GLYPHS.get(character, GLYPHS[" "]).split()
            for r, row in enumerate(rows):
                for c, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.dot(x + c * scale + dx, y + r * scale + dy, colour)
            x += 6 * scale

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(row) for row in self.pixels)

        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data
                    + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def read_png(path):
    """The rows of an 8-bit palette or RGB PNG, as RGB bytearrays."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    at, idat, palette = 8, [], b""
    while at + 8 <= len(raw):
        size, tag = struct.unpack(">I", raw[at:at + 4])[0], raw[at + 4:at + 8]
        body = raw[at + 8:at + 8 + size]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif tag == b"PLTE":
            palette = body
        elif tag == b"IDAT":
            idat.append(body)
        at += 12 + size
    if depth != 8 or kind not in (2, 3) or interlace:
        sys.exit(f"{path}: only 8-bit palette or RGB PNGs without interlacing are read")
    data = zlib.decompress(b"".join(idat))
    step = 1 if kind == 3 else 3
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter, line = data[start], bytearray(data[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind_of_filter == 1:
                line[x] = (line[x] + left) & 255
            elif kind_of_filter == 2:
                line[x] = (line[x] + up) & 255
            elif kind_of_filter == 3:
                line[x] = (line[x] + ((left + up) >> 1)) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + nearest) & 255
        rows.append(line)
        previous = line
    if kind == 3:
        rows = [bytearray(b"".join(palette[3 * i:3 * i + 3] for i in row)) for row in rows]
    return width, height, rows


def marks(report_path):
    """(seconds, voice, colour) of each start, end report and end by the player."""
    with open(report_path) as f:
        text = f.read()
    colours = {"starts": START, "end of sample": REPORT, "ended": ENDED}
    return [(float(t), voice, colours[what]) for t, voice, what in MARKS.findall(text)]


def levels(recording, which, window):
    n = max(1, int(recording.rate * window))
    samples = recording.left if which == "left" else recording.right
    out = []
    for a in range(0, recording.frames - n + 1, n):
        power = sum(s * s for s in samples[a : a + n]) / n
        out.append(max(FLOOR_DB, to_db(power)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording")
    parser.add_argument("picture")
    parser.add_argument("title", nargs="?", default="level of each channel")
    parser.add_argument("--report", help="the player's output, for the marks")
    parser.add_argument("--spectrogram", action="append",
                        help="sox's raw spectrogram of one channel, left first (once per channel)")
    parser.add_argument("--top-hz", type=float, default=4000.0,
                        help="the frequency at the spectrograms' top row (default 4000)")
    options = parser.parse_args()
    recording = Recording(options.recording)
    seconds = max(recording.seconds, 1.0)
    if options.spectrogram:
        panels = [read_png(path) for path in options.spectrogram]
        plot_w = max(w for w, _, _ in panels)
        plot_h = sum(h for _, h, _ in panels) + PANEL_GAP * (len(panels) - 1)
    else:
        plot_w, plot_h = WIDTH - LEFT_MARGIN - RIGHT_MARGIN, HEIGHT - TOP - BOTTOM
    width, height = LEFT_MARGIN + plot_w + RIGHT_MARGIN, TOP + plot_h + BOTTOM
    picture = Picture(width, height)

    def x_of(t):
        return LEFT_MARGIN + round(t / seconds * (plot_w - 1))

    def y_of(db):
        return TOP + round((0.0 - db) / (0.0 - FLOOR_DB) * (plot_h - 1))

    if options.spectrogram:
        names = ["left", "right"] if len(panels) == 2 else [f"channel {i + 1}"
                                                            for i in range(len(panels))]
        top = TOP
        step = 1000.0 if options.top_hz <= 8000 else 2000.0
        for (image_w, image_h, image), name in zip(panels, names):
            for y, row in enumerate(image):
                picture.pixels[top + y][3 * LEFT_MARGIN:3 * (LEFT_MARGIN + image_w)] = row
            picture.text(LEFT_MARGIN + 4, top + 4, name, TEXT, 1)
            hz = 0.0
            while hz <= options.top_hz:
                y = top + round((1.0 - hz / options.top_hz) * (image_h - 1))
                picture.line(LEFT_MARGIN - 4, y, LEFT_MARGIN - 1, y, TEXT)
                label = f"{hz / 1000:g}k" if hz else "0"
                picture.text(LEFT_MARGIN - 8 - 6 * len(label), y - 3, label, TEXT, 1)
                hz += step
            top += image_h + PANEL_GAP
        picture.text(4, TOP + plot_h + 24, "Hz", TEXT, 1)
    else:
        for db in range(0, int(FLOOR_DB) - 1, -10):
            picture.line(LEFT_MARGIN, y_of(db), LEFT_MARGIN + plot_w - 1, y_of(db), GRID)
            picture.text(4, y_of(db) - 7, f"{db:3d}", TEXT)
    for t in range(0, int(seconds) + 1):
        if not options.spectrogram:
            picture.line(x_of(t), TOP, x_of(t), TOP + plot_h - 1, GRID)
        picture.line(x_of(t), TOP + plot_h, x_of(t), TOP + plot_h + 4, TEXT)
        picture.text(x_of(t) - 6, TOP + plot_h + 8, f"{t}", TEXT)
    picture.text(LEFT_MARGIN, 10, options.title, TEXT)
    axis = "time s" + ("" if options.spectrogram else ", level dB")
    picture.text(width - RIGHT_MARGIN - len(axis) * 6, TOP + plot_h + 24, axis, TEXT, 1)

    if not options.spectrogram:
        window = 0.02
        for which, colour in (("left", LEFT), ("right", RIGHT)):
            points = levels(recording, which, window)
            previous = None
            for i, db in enumerate(points):
                point = (x_of((i + 0.5) * window), y_of(db))
                if previous is not None:
                    picture.line(previous[0], previous[1], point[0], point[1], colour)
                previous = point
        legend_x = width - RIGHT_MARGIN - 230
        picture.text(legend_x, 10, "left", LEFT)
        picture.text(legend_x + 70, 10, "right", RIGHT)

    if options.report:
        # Dashed, so that the curves stay visible through them.
        for t, voice, colour in marks(options.report):
            x = x_of(t)
            for y in range(TOP, TOP + plot_h, 6):
                picture.line(x, y, x, min(y + 3, TOP + plot_h - 1), colour)
            picture.text(x + 2, TOP - 10 if colour == START else TOP + plot_h - 10, voice,
                         colour, 1)
        legend = [("start", START), ("end report", REPORT), ("ended by player", ENDED)]
        x = LEFT_MARGIN
        for name, colour in legend:
            picture.text(x, TOP + plot_h + 24, name, colour, 1)
            x += (len(name) + 2) * 6
    picture.save(options.picture)


if __name__ == "__main__":
    main()
