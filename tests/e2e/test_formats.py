# SPDX-License-Identifier: GPL-3.0-or-later
"""The formats people have, in the real program with a real sound server: one
120 BPM clip as FLAC, Ogg Vorbis, Opus and MP3, made here with sox, lame and
opusenc, each played from the command line (and one through Qt's open dialog),
heard at the sink's monitor, its tempo read in the menu within 0.05 % of 120;
an MP3 or a FLAC file cut short, in its first frames or later, gives the error
box."""

import array
import os
import random
import re
import shutil
import subprocess
import time
import unittest
import wave

import harness
from test_playback import OPEN, PLAY, Recording

TEMPO = 120.0
FILE_LINE = re.compile(r"File: (?:≈ )?([0-9.]+) BPM")


def write_beats(path, bpm=TEMPO, seconds=20.0, rate=44100):
    """A stereo WAV of noise bursts on every eighth, the bar's first loudest."""
    noise = random.Random(7)
    frames = int(seconds * rate)
    sound = [0.0] * frames
    burst = int(0.08 * rate)
    eighths = int((seconds - 0.2) * bpm / 30)
    for i in range(eighths):
        level = 0.8 if i % 8 == 0 else 0.5 if i % 2 == 0 else 0.2
        start = round(i * 30.0 / bpm * rate)
        for n in range(burst):
            sound[start + n] += level * noise.uniform(-1, 1) * 2.718281828 ** (-n / (0.015 * rate))
    samples = array.array("h")
    for value in sound:
        v = round(max(-1.0, min(1.0, value)) * 32767)
        samples.extend((v, v))
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(samples.tobytes())


def encode(wav, folder):
    """The clip in each format, by Debian's encoders: {name: path}."""
    out = {name: os.path.join(folder, f"beats.{name}") for name in ("flac", "ogg", "opus", "mp3")}
    for argv in (["sox", wav, out["flac"]],
                 ["sox", wav, "-C", "5", out["ogg"]],
                 ["opusenc", "--quiet", "--bitrate", "96", wav, out["opus"]],
                 ["lame", "--quiet", "-b", "160", wav, out["mp3"]]):
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return out


def cut(source, path, length):
    with open(source, "rb") as f:
        data = f.read(length)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Formats(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("sox", "lame", "opusenc") if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest(f"needs {', '.join(missing)} (scripts/install-deps test)")
        super().setUpClass()
        cls.media = os.path.join(cls.services.tmp, "formats")
        os.makedirs(cls.media)
        wav = os.path.join(cls.media, "beats.wav")
        write_beats(wav)
        cls.files = encode(wav, cls.media)

    def file_line(self, app):
        """The menu's file line once the file is measured."""
        reader = harness.MenuReader(harness.Accessible(self.services, app))
        try:
            return harness.wait_until(lambda: next(
                (line for line in harness.menu_lines(app, reader)
                 if line.startswith("File:") and line != harness.MEASURING), None),
                timeout=120, interval=0.5, what="the file's tempo")
        finally:
            reader.close()

    def windows(self, app):
        """The names of the program's windows on screen (its own, a box…)."""
        ids = self.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(app.proc.pid)]).stdout.split()
        return [self.services.run(["xprop", "-id", w, "-notype", "_NET_WM_NAME"]).stdout
                .split("=", 1)[-1].strip().strip('"') for w in ids]

    def assert_plays_and_reads_120(self, app, recording, name):
        # An error box is captioned with the file's name (a tooltip has none).
        box = f"beats.{name}"
        harness.wait_until(
            lambda: max(recording.levels(), default=0) > 0.02 or box in self.windows(app),
            timeout=30, interval=0.2, what=f"the {name} clip at the sink")
        self.assertNotIn(box, self.windows(app), f"an error box instead of the {name} clip")
        line = self.file_line(app)
        found = FILE_LINE.match(line)
        self.assertIsNotNone(found, line)
        self.assertLessEqual(abs(float(found.group(1)) - TEMPO), TEMPO * 0.0005, f"{name}: {line}")
        return line

    def test_each_format_plays_and_reads_120_from_the_command_line(self):
        for name in ("flac", "ogg", "opus", "mp3"):
            with self.subTest(name):
                recording = Recording(self.services)
                self.addCleanup(recording.stop)
                app = self.start(self.files[name])
                app.wait_managed()
                self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), f"beats.{name}")
                line = self.assert_plays_and_reads_120(app, recording, name)
                print(f"\n{name}: {line}")
                app.stop()
                recording.stop()

    def test_qts_dialog_opens_an_opus_file_under_all_files(self):
        app = self.start(env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.wait_managed()
        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        app.click(*OPEN)
        dialog = harness.wait_until(lambda: self.services.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Play File Select$"]
        ).stdout.split(), what="the open dialog")
        self.services.xdotool("windowactivate", "--sync", dialog[0])
        self.services.xdotool("type", "--delay", 20, self.files["opus"])
        self.services.xdotool("key", "Return")
        harness.wait_until(lambda: app.text_prop("_NET_WM_ICON_NAME") == "beats.opus",
                           timeout=30, what="the title to follow the file")
        app.click(*PLAY)
        self.assert_plays_and_reads_120(app, recording, "opus")

    def test_a_cut_file_gives_the_error_box(self):
        # Cut inside its first frames, nothing decodes and the open fails; cut
        # later, the decode ends short of the length the file states (an MP3's
        # frame count, FLAC's header) and the next poll tells it. Either way a
        # box captioned with the file's name, and the program goes on.
        for name, source, length in (
                ("head.mp3", self.files["mp3"], 400),
                ("half.mp3", self.files["mp3"], os.path.getsize(self.files["mp3"]) // 2),
                ("most.mp3", self.files["mp3"], os.path.getsize(self.files["mp3"]) * 9 // 10),
                ("half.flac", self.files["flac"], os.path.getsize(self.files["flac"]) // 2)):
            with self.subTest(name):
                path = cut(source, os.path.join(self.media, name), length)
                start = time.monotonic()
                app = self.start(path)
                harness.wait_until(lambda: name in self.windows(app), timeout=30, interval=0.1,
                                   what=f"the box for {name}")
                print(f"\n{name}: the box {time.monotonic() - start:.1f} s after the start")
                box = self.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                         str(app.proc.pid), "--name", f"^{re.escape(name)}$"]
                                        ).stdout.split()
                self.services.xdotool("windowactivate", "--sync", box[0], "key", "Return")
                app.wait_managed()
                time.sleep(1)
                self.assertIsNone(app.proc.poll())
                self.assertNotIn(name, self.windows(app), "a second box")
                app.stop()

if __name__ == "__main__":
    unittest.main()
