#!/usr/bin/env python3
"""What player/play.py checks before anything starts, what it writes where
the recording cannot be aligned, and the lock that gives a session to one
run at a time: without Wine or a sound server, on files and folders of the
test's own.

    play_test.py [unittest options]
"""

import array
import os
import socket
import stat
import sys
import tempfile
import unittest
import wave

sys.dont_write_bytecode = True  # importing play.py must leave no cache in the tree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "player"))

import kept_session  # noqa: E402
import play  # noqa: E402


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="play-test-")
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def refused(self, call, *args):
        """The status call exits with (None: it returned, its value in
        self.returned), and what it printed on standard error."""
        err = self.path("err")
        saved = os.dup(2)
        with open(err, "w") as f:
            os.dup2(f.fileno(), 2)
            sys.stderr = os.fdopen(os.dup(2), "w")
            try:
                self.returned = call(*args)
                code = None
            except SystemExit as e:
                code = e.code
            finally:
                sys.stderr.close()
                sys.stderr = sys.__stderr__
                os.dup2(saved, 2)
                os.close(saved)
        with open(err) as f:
            return code, f.read()


class OutputChecks(Scratch):
    def test_an_output_that_is_no_regular_file_is_refused_and_left_as_it_is(self):
        fifo = self.path("pipe.wav")
        os.mkfifo(fifo)
        cases = [(fifo, "is a FIFO"), (self.folder, "is a folder")]
        if os.geteuid() == 0:  # a device node of the test's own
            device = self.path("device.wav")
            os.mknod(device, stat.S_IFCHR | 0o600, os.makedev(1, 3))
            cases.append((device, "is a device"))
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(self.path("socket.wav"))
        cases.append((self.path("socket.wav"), "is a socket"))
        try:
            for path, said in cases:
                before = os.lstat(path)
                code, err = self.refused(play.check_output, path, ["tone:440,1"])
                self.assertEqual(code, 2, path)
                self.assertIn(said, err, path)
                after = os.lstat(path)
                self.assertEqual((before.st_ino, before.st_mode), (after.st_ino, after.st_mode),
                                 path)
        finally:
            listener.close()

    def test_an_output_named_for_another_format_is_refused(self):
        for name, said in [("take.mp3", "convert it afterwards to mp3"),
                           ("take", "name it FILE.wav")]:
            code, err = self.refused(play.check_output, self.path(name), ["tone:440,1"])
            self.assertEqual(code, 2, name)
            self.assertIn(said, err, name)
        self.assertEqual(play.check_output(self.path("take.WAV"), []), self.path("take.WAV"))

    def test_a_folder_that_takes_no_new_file_is_refused_before_the_session(self):
        for output in ["/proc/x.wav", "/proc/self/x.wav"]:
            code, err = self.refused(play.make_folder, output)
            self.assertEqual(code, 2, output)
            self.assertIn("takes no new file", err, output)
        output = self.path("new/deeper/take.wav")
        self.assertEqual(self.refused(play.make_folder, output), (None, ""))
        self.assertEqual(os.listdir(os.path.dirname(output)), [], "the probe is removed")

    def test_a_provider_that_is_not_there_is_told_at_once(self):
        build = self.path("build")
        os.makedirs(build)
        with open(os.path.join(build, "mine.dll"), "w"):
            pass
        for args in (["--provider", "missing.dll"], ["--provider=missing.dll"],
                     ["--provider", self.path("nowhere/x.dll")]):
            code, err = self.refused(play.check_provider, args + ["tone:440,1"], build)
            self.assertEqual(code, 2, args)
            self.assertIn("no such file", err, args)
        for args in (["--provider", "mine.dll"], ["--provider", "C:\\x.dll"], []):
            self.assertEqual(self.refused(play.check_provider, args, build), (None, ""), args)


class Picture(Scratch):
    def test_a_picture_is_a_png_file_and_replaces_only_a_regular_one(self):
        fifo = self.path("pipe.png")
        os.mkfifo(fifo)
        for path, said in [(self.path("scene.jpg"), "the picture is a PNG file"),
                           (fifo, "is not a regular file")]:
            code, err = self.refused(play.check_picture, path)
            self.assertEqual(code, 2, path)
            self.assertIn(said, err, path)
        self.assertEqual(play.check_picture(self.path("scene.PNG")), self.path("scene.PNG"))

    def test_a_mix_at_full_scale_is_warned_of_with_its_first_time(self):
        samples = array.array("h", [0, 0] * play.RATE + [100, -32768, 32767, 5])
        warning = play.clipping(samples)
        self.assertIn("the mix clips: 2 samples at full scale, the first at 1.00 s", warning)
        self.assertIsNone(play.clipping(array.array("h", [32766, -32767])))
        self.assertIsNone(play.clipping(array.array("h")))


class Recording(Scratch):
    CUE = "cue: scene time 0 is 0.500000 s after the cue's start\n"

    def silent_recording(self):
        path = self.path("recording.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(play.RATE)
            w.writeframes(bytes(4 * play.RATE // 10))
        return path

    def test_an_interruption_before_time_0_keeps_its_status_and_writes_nothing(self):
        output = self.path("take.wav")
        code, err = self.refused(play.keep_recording, play.INTERRUPTED, self.silent_recording(),
                                 output, self.CUE)
        self.assertEqual((code, self.returned), (None, 130))
        self.assertIn("interrupted before the scene's time 0", err)
        self.assertFalse(os.path.exists(output))

    def test_a_cue_not_heard_in_a_whole_run_fails(self):
        output = self.path("take.wav")
        code, err = self.refused(play.keep_recording, 0, self.silent_recording(), output,
                                 self.CUE)
        self.assertEqual((code, self.returned), (None, 1))
        self.assertIn("the cue was not heard", err)
        self.assertFalse(os.path.exists(output))


class SessionLock(Scratch):
    def test_a_second_run_is_told_which_run_holds_the_session(self):
        first = kept_session.SessionLock(self.folder)
        second = kept_session.SessionLock(self.folder)
        self.assertIsNone(first.take("run 11 (play.py tone:440,3)"))
        self.assertEqual(second.take("run 12", wait_for_stop=0), "run 11 (play.py tone:440,3)")
        first.release()
        self.assertIsNone(second.take("run 12"))
        second.release()
        self.assertEqual(os.listdir(self.folder), [], "the lock's file goes with the lock")


if __name__ == "__main__":
    unittest.main()
