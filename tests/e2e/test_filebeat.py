# SPDX-License-Identifier: GPL-3.0-or-later
"""The metronome on a playing file's beat, in the real program with real sound:
a drum loop at 120 BPM whose first beat is 137 ms into the file plays on repeat
from the command line; "Metronome at file tempo" starts the strip, and every
change of the strip (on screen, on CLOCK_MONOTONIC) must fall within 15 ms of a
kick as the null sink plays it (its monitor, on CLOCK_MONOTONIC), through the
first pass and after each replay. A strip on a grid of its own, or one that
keeps the first pass's phase after a replay, falls anywhere in the beat."""

import math
import os
import random
import struct
import subprocess
import unittest
import wave

import harness

STRIP = (86, 41)  # a pixel of the strip between the left label and the value
FIRST_BEAT = 0.137
PERIOD = 0.5
SECONDS = 17.0
WITHIN_MS = 15


def write_drum_loop(path, rate=48000):
    """Kicks that start sharply (the monitor's recorder finds each one) on the
    beats, quiet hi-hats between them."""
    samples = [0.0] * int(SECONDS * rate)
    noise = random.Random(5)
    beat = FIRST_BEAT
    while beat < SECONDS - 0.4:
        start = int(round(beat * rate))
        for n in range(int(0.1 * rate)):
            t = n / rate
            samples[start + n] += 0.8 * math.cos(2 * math.pi * (60 + 90 * math.exp(-t / 0.015)) * t) \
                * math.exp(-t / 0.06)
        hat = int(round((beat + PERIOD / 2) * rate))
        for n in range(int(0.03 * rate)):
            samples[hat + n] += 0.12 * noise.uniform(-1, 1) * math.exp(-n / rate / 0.008)
        beat += PERIOD
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767))
                               for s in samples))


def at_realtime(argv):
    """The recorder under SCHED_FIFO where that is allowed, so that a busy
    machine does not make it lose the sink's sound."""
    probe = subprocess.run(["chrt", "-f", "30", "true"], capture_output=True)
    return ["chrt", "-f", "30", *argv] if probe.returncode == 0 else argv


def passes(kicks):
    """The kicks heard, split where the file started again (a gap of over a beat)."""
    runs = [[kicks[0]]]
    for kick in kicks[1:]:
        if kick - runs[-1][-1] > 1.5 * PERIOD * 1000:
            runs.append([])
        runs[-1].append(kick)
    return runs


class FileBeat(harness.TestCase):
    sound = True

    def test_the_strip_flashes_on_the_files_kicks_through_each_replay(self):
        pixelwatch = os.environ.get("TEMPIVO_PIXELWATCH", "")
        clickrec = os.environ.get("TEMPIVO_CLICKREC", "")
        if not os.access(pixelwatch, os.X_OK) or not os.access(clickrec, os.X_OK):
            self.skipTest("TEMPIVO_PIXELWATCH and TEMPIVO_CLICKREC name no programs")
        path = os.path.join(self.services.tmp, "drums.wav")
        write_drum_loop(path)
        app = self.start(path)  # plays at once, on repeat
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        reader = harness.MenuReader(a11y)
        self.addCleanup(reader.close)

        seen = []

        def measured():
            app.key("Menu")
            app.wait_menu()
            app.key("Down")
            reader.pump(0.5)
            items = reader.menu
            app.key("Escape")
            app.wait_menu(shown=False)
            reader.pump(0.2)
            seen[:] = items
            return items if "File: measuring…" not in items else None
        # Measured at nice 19: on a busy machine that takes its time.
        try:
            items = harness.wait_until(measured, timeout=400, interval=1, what="the file's tempo")
        except AssertionError as error:
            raise AssertionError(f"{error}; the menu showed {seen}") from None
        self.assertIn("File: ≈ 120.0 BPM", items, items)
        app.key("Menu")
        app.wait_menu()
        # Down from the menu's top, the file's tempo line counted too.
        app.key(*["Down"] * harness.downs_to("Metronome at file tempo", file_open=True), "Return")

        (x, y, _, _), _ = app.geometry()
        seconds = 2 * SECONDS + 4
        rec = subprocess.Popen(at_realtime([clickrec, "t.monitor", str(seconds)]),
                               stdout=subprocess.PIPE, text=True, env=self.services.env)
        watch = subprocess.Popen(at_realtime([pixelwatch, str(x + STRIP[0]), str(y + STRIP[1]),
                                              str(seconds * 1000), "abs"]),
                                 stdout=subprocess.PIPE, text=True, env=self.services.env)
        kicks = [float(line.split()[0]) for line in rec.communicate(timeout=120)[0].splitlines()]
        flashes = [float(line.split()[0])
                   for line in watch.communicate(timeout=120)[0].splitlines()[1:]]
        self.assertTrue(kicks, "no kick reached the sink")
        heard = passes(kicks)
        whole = [run for run in heard if len(run) >= 30]
        gaps = [round(b - a) for a, b in zip(kicks, kicks[1:])]
        self.assertTrue(whole, f"no pass of 30 beats: {[len(run) for run in heard]}, {gaps}")
        self.assertGreaterEqual(len(heard), 2, "no replay was heard")
        for number, run in enumerate(heard):
            if len(run) < 4:
                continue  # a pass cut by the start or end of the recording
            span = [f for f in flashes if run[0] - WITHIN_MS <= f <= run[-1] + WITHIN_MS]
            apart = [round(min(abs(f - k) for k in run), 1) for f in span]
            self.assertLessEqual(abs(len(span) - len(run)), 1, (number, span, run))
            self.assertLessEqual(max(apart), WITHIN_MS, f"pass {number}: {apart}")


if __name__ == "__main__":
    unittest.main()
