#!/usr/bin/python3
"""The scene's picture (player/plot.py): what it reads from the player's
report, where it finds the mix clipping, and that it draws, on a recording
and report of the test's own.

    plot_test.py [unittest options]     (with Debian's Python: it has matplotlib)
"""

import math
import os
import sys
import tempfile
import unittest
import wave

import matplotlib.colors
import numpy as np

sys.dont_write_bytecode = True  # importing plot.py must leave no cache in the tree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "player"))

import plot  # noqa: E402

REPORT = """provider Sorvane, version 1.2 (0x102), 64 voices
listener at (0, 0, 0) facing (0, 0, 1), up (0, 1, 0)
   0.000 s  voice 1 starts: buzz:220,2 (16-bit 22050 Hz, 2.00 s) at (0, 0, 2), circling at radius 2 and height 0, a turn every 4 s (ahead, left, behind, right); volume 110, rate 22050 Hz, plays once; distances 200 to 1, obstruction 0, occlusion 0, facing (0, 0, 1), cone 360 to 360 degrees, volume 127 outside
   0.100 s  voice 2 starts: beep:880,0.1,0.4 (16-bit 22050 Hz, 0.50 s) at (-3, 0, 1); volume 127, rate 44100 Hz, plays 4 times, the loop from 0.100 s to 0.300 s of the data (bytes 4410 to 13230); distances 50 to 2, obstruction 0, occlusion 0, facing (1, 0, 0), cone 30 to 90 degrees, volume 64 outside
   0.200 s  voice 3 starts: tone:440,1 (16-bit 22050 Hz, 1.00 s) at (1, 0, 0); volume 127, rate 22050 Hz, plays once; distances 200 to 1, obstruction 0, occlusion 0, facing (0, 0, 1), cone 360 to 360 degrees, volume 127 outside
   0.300 s  voice 3 velocity (2, 0, 0) per second
   0.500 s  voice 3 position (0, 0, -1)
   0.500 s  host stall: the mutex is held for 200 ms
   0.600 s  voice 3 rate set to 11025 Hz
   0.700 s  voice 3 stopped
   0.800 s  voice 3 resumed
   0.900 s  listener position (0, 0, 1)
   0.950 s  voice 1 could not keep up: a refill came after the cursor had passed it; 1 half buffer (372 ms) heard again, the rest that much later
   1.000 s  voice 3 ended by the player
   2.010 s  voice 1 end of sample
  at    0.000 s  voice 9 starts: a timeline line, which is not a report
"""


class Picture(unittest.TestCase):
    def test_the_report_gives_each_voices_settings_marks_and_path(self):
        voices, stalls, listener = plot.read_report(REPORT)
        self.assertEqual([v.number for v in voices], [1, 2, 3])
        circling, beep, mover = voices
        self.assertEqual(circling.orbit, (2.0, 0.0, -4.0))
        self.assertEqual(circling.end, 2.01)
        self.assertIn((0.95, "late", "372 ms late"), circling.marks)
        # At twice its data's rate: passes after the first from 0.1 + 0.3 / 2 s, every 0.1 s.
        self.assertEqual([round(t, 3) for t in beep.pass_times(10)], [0.25, 0.35, 0.45])
        self.assertEqual((beep.least, beep.cone), (2.0, (30.0, 90.0)))
        self.assertEqual([kind for _, kind, _ in mover.marks], ["rate", "stop", "start", "ended"])
        times, xs, zs = mover.path(2.0)
        at = {round(t, 2): (round(x, 3), round(z, 3)) for t, x, z in zip(times, xs, zs)}
        self.assertEqual(at[0.3], (1.0, 0.0))
        self.assertEqual(at[0.4], (1.2, 0.0), "moving at 2 units a second")
        self.assertEqual(at[0.55], (0.1, -1.0), "then placed, and moving on from there")
        self.assertEqual(round(times[-1], 2), 1.0)
        _, xs, zs = circling.path(2.0)
        self.assertAlmostEqual(xs[20], -2.0, places=3)  # a quarter turn to the left
        self.assertEqual(stalls, [(0.5, 0.2)])
        self.assertEqual(listener[-1], (0.9, "position", (0.0, 0.0, 1.0)))

    def test_loop_passes_follow_the_rate_stops_and_starts_again(self):
        # The beep at twice its data's rate: passes from 0.1 + 0.3 / 2 s, every
        # 0.2 / 2 s of the scene, unless the lines below change it.
        cases = [
            ("", [0.25, 0.35, 0.45]),
            ("   0.300 s  voice 2 rate set to 22050 Hz\n", [0.25, 0.4, 0.6]),
            ("   0.300 s  voice 2 rate set to 22050 Hz\n   0.400 s  voice 2 rate set to 88200 Hz\n",
             [0.25, 0.4, 0.45]),
            ("   0.300 s  voice 2 stopped\n   0.500 s  voice 2 resumed\n", [0.25, 0.55, 0.65]),
            ("   0.300 s  voice 2 end of sample\n   1.000 s  voice 2 starts again\n",
             [0.25, 1.15, 1.25, 1.35]),
        ]
        for lines, passes in cases:
            _, beep, _ = plot.read_report(REPORT + lines)[0]
            self.assertEqual([round(t, 3) for t in beep.pass_times(10)], passes, lines)

    def test_the_map_draws_where_the_provider_held_each_object(self):
        # The provider moved voice 3 by half what its velocity says, and
        # turned the listener: the path is what it answered, not the plan.
        held = ("   0.400 s  path: voice 3 at (1.1, 0, 0)\n"
                "   0.500 s  path: voice 3 at (1.2, 0, 0.5)\n"
                "   0.600 s  path: listener at (0, 0, 1) facing (1, 0, 0)\n"
                "   1.100 s  path: voice 3 at (9, 0, 9)\n")
        voices, _, listener = plot.read_report(REPORT + held)
        times, xs, zs = voices[2].path(2.0)
        self.assertEqual(list(zip(times, xs, zs)),
                         [(0.2, 1.0, 0.0), (0.4, 1.1, 0.0), (0.5, 1.2, 0.5)],
                         "from its start to its end at 1.0 s")
        self.assertEqual(listener[2:], [(0.6, "position", (0.0, 0.0, 1.0)),
                                        (0.6, "facing", (1.0, 0.0, 0.0))],
                         "the listener's changes give way to what the provider held")
        _, xs, _ = voices[1].path(2.0)
        self.assertEqual(set(xs), {-3.0}, "a voice without those lines keeps its plan")

    def test_a_long_scene_reads_as_a_short_one(self):
        # A 0.5 s loop's passes over 190 s: a mark for every fifth, 2.5 s
        # apart, rather than a solid band; the level curve stays a line.
        cases = [([0.5 * k for k in range(380)], 190.0, 5), ([1.0, 1.5, 2.0], 10.0, 1),
                 ([0.1 * k for k in range(100)], 10.0, 1), ([0.01 * k for k in range(1000)], 10.0, 10)]
        for times, length, every in cases:
            self.assertEqual(plot.thinning(times, length), every, (len(times), length))
        times, _ = plot.levels(np.zeros(190 * 44100), 44100)
        self.assertLessEqual(len(times), plot.LEVEL_POINTS)
        self.assertEqual(len(plot.levels(np.zeros(10 * 44100), 44100)[0]), 500, "20 ms in 10 s")

    def test_the_clipping_is_found_and_the_picture_drawn(self):
        rate = 8000
        t = np.arange(rate) / rate
        left = (0.5 * np.sin(2 * math.pi * 440 * t) * 32767).astype("<i2")
        left[4000:4010] = 32767  # the mix at full scale, at 0.5 s
        right = (0.25 * np.sin(2 * math.pi * 660 * t) * 32767).astype("<i2")
        with tempfile.TemporaryDirectory() as folder:
            recording = os.path.join(folder, "scene.wav")
            with wave.open(recording, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(np.column_stack([left, right]).astype("<i2").tobytes())
            got_rate, channels = plot.read_recording(recording)
            self.assertEqual(plot.clip_times(channels, got_rate), [0.5])
            report = os.path.join(folder, "report.txt")
            with open(report, "w") as f:
                f.write(REPORT)
            for extra in ([], ["--levels-only"]):
                picture = os.path.join(folder, "scene.png")
                sys.argv = ["plot.py", recording, report, picture] + extra
                self.assertEqual(plot.main(), 0)
                with open(picture, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", extra)
                # The channels' curves take no voice's colour, which marks that voice.
                curves = [line for line in plot.plt.gcf().axes[0].get_lines()
                          if line.get_label() in ("left", "right")]
                self.assertEqual(len(curves), 2)
                voice_colours = {matplotlib.colors.to_hex(c) for c in plot.COLOURS[:3]}
                for curve in curves:
                    self.assertNotIn(matplotlib.colors.to_hex(curve.get_color()), voice_colours)
                if not extra:
                    title = plot.plt.gcf()._suptitle.get_text()
                    self.assertIn("voice 1's stream fell behind at 0.95 s", title)
                plot.plt.close("all")
                os.remove(picture)


if __name__ == "__main__":
    unittest.main()
