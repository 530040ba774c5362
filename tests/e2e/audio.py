"""Measurements on a stereo 16-bit recording of the null sink.

Levels are in dB relative to full scale (a full-scale sine reads -3.01 dB),
times in seconds from the start of the recording.
"""

import array
import math
import struct
import sys

WINDOW = 0.01  # seconds per envelope window
SILENCE_DB = -50.0  # below this a window counts as silent; the null sink is digital zero


class Recording:
    def __init__(self, path):
        with open(path, "rb") as f:
            raw = f.read()
        if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
            raise ValueError(f"{path}: not a WAV file")
        # Walk the chunks; the data chunk runs to the end of the file, since a
        # recorder that was stopped may not have written its final length.
        at = 12
        fmt = None
        data = b""
        while at + 8 <= len(raw):
            tag, size = raw[at : at + 4], struct.unpack("<I", raw[at + 4 : at + 8])[0]
            body = at + 8
            if tag == b"fmt ":
                fmt = struct.unpack("<HHIIHH", raw[body : body + 16])
            elif tag == b"data":
                data = raw[body:]
                break
            at = body + size + (size & 1)
        if fmt is None or fmt[0] != 1 or fmt[1] != 2 or fmt[5] != 16:
            raise ValueError(f"{path}: expected 16-bit stereo PCM, found {fmt}")
        self.rate = fmt[2]
        samples = array.array("h")
        samples.frombytes(data[: len(data) // 4 * 4])
        if sys.byteorder != "little":
            samples.byteswap()
        self.left = samples[0::2]
        self.right = samples[1::2]
        self.frames = len(self.left)
        self._envelope = None

    @property
    def seconds(self):
        return self.frames / self.rate

    def _span(self, start, end):
        a = max(0, int(round(start * self.rate)))
        b = min(self.frames, int(round(end * self.rate)))
        return a, max(a, b)

    def channel(self, which, start, end):
        a, b = self._span(start, end)
        if which == "left":
            return self.left[a:b]
        if which == "right":
            return self.right[a:b]
        return [(l + r) / 2.0 for l, r in zip(self.left[a:b], self.right[a:b])]

    def envelope(self):
        """Mean power of both channels per window, in dB."""
        if self._envelope is None:
            n = int(self.rate * WINDOW)
            env = []
            left, right = self.left, self.right
            for a in range(0, self.frames - n + 1, n):
                power = 0
                for i in range(a, a + n):
                    power += left[i] * left[i] + right[i] * right[i]
                env.append(to_db(power / (2.0 * n)))
            self._envelope = env
        return self._envelope

    def runs(self, threshold=SILENCE_DB):
        """Stretches of windows above the threshold: [(start, end)], edges
        refined to the first and last sample above it."""
        env = self.envelope()
        out = []
        start = None
        for i, level in enumerate(env + [-200.0]):
            if level > threshold and start is None:
                start = i
            elif level <= threshold and start is not None:
                out.append(self._refine(start, i, threshold))
                start = None
        return out

    def _refine(self, first, last, threshold):
        amplitude = 32768.0 * 10 ** (threshold / 20.0)
        n = int(self.rate * WINDOW)
        a = max(0, (first - 1) * n)
        b = min(self.frames, (last + 1) * n)
        loud = [
            i
            for i in range(a, b)
            if abs(self.left[i]) > amplitude or abs(self.right[i]) > amplitude
        ]
        if not loud:
            return first * WINDOW, last * WINDOW
        return loud[0] / self.rate, (loud[-1] + 1) / self.rate

    def sounds(self, bridge=0.03, threshold=SILENCE_DB):
        """Runs joined across silences of at most `bridge` seconds. Each is
        (start, end, gaps), the gaps being the silences that were bridged."""
        out = []
        for start, end in self.runs(threshold):
            if out and start - out[-1][1] <= bridge:
                out[-1][2].append((out[-1][1], start))
                out[-1][1] = end
            else:
                out.append([start, end, []])
        return [tuple(s) for s in out]

    def level(self, start, end, which="mix"):
        """RMS level in dB of a channel ("left", "right") or of both ("mix")."""
        a, b = self._span(start, end)
        if b <= a:
            return -200.0
        if which == "mix":
            power = sum(l * l + r * r for l, r in zip(self.left[a:b], self.right[a:b])) / 2.0
        else:
            samples = self.left[a:b] if which == "left" else self.right[a:b]
            power = sum(s * s for s in samples)
        return to_db(power / (b - a))

    def balance(self, start, end):
        """Right minus left level, dB."""
        return self.level(start, end, "right") - self.level(start, end, "left")

    def frequency(self, start, end, which="mix"):
        """Fundamental of a clean tone from its rising zero crossings: the
        median over stretches of 0.1 s, so that an isolated hiccup of the
        mixer (a period dropped or repeated on a loaded machine) does not move
        it."""
        window = 0.1
        if end - start < 3 * window:
            return self._crossing_frequency(self.channel(which, start, end))
        estimates = []
        at = start
        while at + window <= end:
            estimates.append(self._crossing_frequency(self.channel(which, at, at + window)))
            at += window
        estimates.sort()
        return estimates[len(estimates) // 2]

    def _crossing_frequency(self, x):
        crossings = []
        for i in range(1, len(x)):
            if x[i - 1] < 0 <= x[i]:
                crossings.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
        if len(crossings) < 2:
            return 0.0
        return (len(crossings) - 1) * self.rate / (crossings[-1] - crossings[0])

    def tone_amplitudes(self, start, end, frequencies, which="mix"):
        """Amplitude (of full scale) of each sine in a Hann-windowed stretch."""
        x = self.channel(which, start, end)
        n = len(x)
        if n == 0:
            return [0.0 for _ in frequencies]
        hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
        xw = [a * w for a, w in zip(x, hann)]
        gain = sum(hann)
        out = []
        for f in frequencies:
            coefficient = 2.0 * math.cos(2 * math.pi * f / self.rate)
            s1 = s2 = 0.0
            for v in xw:
                s1, s2 = v + coefficient * s1 - s2, s1
            power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
            out.append(2.0 * math.sqrt(max(power, 0.0)) / gain / 32768.0)
        return out

    def purity(self, start, end, frequency, which="mix"):
        """Share of the power that the sine at `frequency` carries (1.0: a pure tone)."""
        x = self.channel(which, start, end)
        if not x:
            return 0.0
        total = sum(v * v for v in x) / len(x) / 32768.0**2
        (amplitude,) = self.tone_amplitudes(start, end, [frequency], which)
        return (amplitude * amplitude / 2.0) / total if total > 0 else 0.0

    def mean(self, start, end, which="mix"):
        x = self.channel(which, start, end)
        return sum(x) / len(x) / 32768.0 if x else 0.0


def to_db(power):
    """dB of a mean square power of 16-bit samples, relative to full scale."""
    return 10.0 * math.log10(power / 32768.0**2) if power > 0 else -200.0
