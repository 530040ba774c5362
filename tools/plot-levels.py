#!/usr/bin/env python3
"""Draws the level of both channels of a stereo recording over time as a PNG:
left in blue, right in orange, from -60 to 0 dB, a grid line every second
and every 10 dB. A sound circling the listener shows as the two curves
taking turns on top.

    plot-levels.py RECORDING.wav PICTURE.png [TITLE]
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from audio import Recording, to_db  # noqa: E402

WIDTH, HEIGHT = 1200, 420
LEFT_MARGIN, RIGHT_MARGIN, TOP, BOTTOM = 50, 20, 40, 40
FLOOR_DB = -60.0
BACKGROUND = (16, 16, 24)
GRID = (60, 60, 80)
TEXT = (210, 210, 220)
LEFT = (90, 160, 255)
RIGHT = (255, 150, 40)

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


def levels(recording, which, window):
    n = max(1, int(recording.rate * window))
    samples = recording.left if which == "left" else recording.right
    out = []
    for a in range(0, recording.frames - n + 1, n):
        power = sum(s * s for s in samples[a : a + n]) / n
        out.append(max(FLOOR_DB, to_db(power)))
    return out


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    recording = Recording(sys.argv[1])
    title = sys.argv[3] if len(sys.argv) == 4 else "level of each channel"
    picture = Picture(WIDTH, HEIGHT)
    plot_w = WIDTH - LEFT_MARGIN - RIGHT_MARGIN
    plot_h = HEIGHT - TOP - BOTTOM
    seconds = max(recording.seconds, 1.0)

    def x_of(t):
        return LEFT_MARGIN + round(t / seconds * (plot_w - 1))

    def y_of(db):
        return TOP + round((0.0 - db) / (0.0 - FLOOR_DB) * (plot_h - 1))

    for db in range(0, int(FLOOR_DB) - 1, -10):
        picture.line(LEFT_MARGIN, y_of(db), LEFT_MARGIN + plot_w - 1, y_of(db), GRID)
        picture.text(4, y_of(db) - 7, f"{db:3d}", TEXT)
    for t in range(0, int(seconds) + 1):
        picture.line(x_of(t), TOP, x_of(t), TOP + plot_h - 1, GRID)
        picture.text(x_of(t) - 6, TOP + plot_h + 8, f"{t}", TEXT)
    picture.text(LEFT_MARGIN, 10, title, TEXT)
    picture.text(WIDTH - RIGHT_MARGIN - 40 * 6, TOP + plot_h + 24, "time s, level dB", TEXT, 1)

    window = 0.02
    for which, colour in (("left", LEFT), ("right", RIGHT)):
        points = levels(recording, which, window)
        previous = None
        for i, db in enumerate(points):
            point = (x_of((i + 0.5) * window), y_of(db))
            if previous is not None:
                picture.line(previous[0], previous[1], point[0], point[1], colour)
            previous = point
    legend_x = WIDTH - RIGHT_MARGIN - 230
    picture.text(legend_x, 10, "left", LEFT)
    picture.text(legend_x + 70, 10, "right", RIGHT)
    picture.save(sys.argv[2])


if __name__ == "__main__":
    main()
