# SPDX-License-Identifier: GPL-3.0-or-later
"""The metronome row of the real program: the strip's colour on screen, the tempo value."""

import os
import statistics
import subprocess
import time

import harness

PIXELWATCH = os.environ.get("TEMPIVO_PIXELWATCH", "")
VALUE_OFF = "設定されたメトロノーム値を表示します"
VALUE_ON = "メトロノームを停止させます"
STRIP = (86, 41)       # a pixel of the strip between the left label and the value
STRIP_CLICK = (86, 50)
VALUE = (102, 49)
UP = (124, 45)
DOWN = (124, 55)


class Metronome(harness.TestCase):

    def watch(self, app, seconds):
        """Samples the strip's pixel on screen; returns the running process once it
        has taken its first sample."""
        (x, y, _, _), _ = app.geometry()
        proc = subprocess.Popen([PIXELWATCH, str(x + STRIP[0]), str(y + STRIP[1]),
                                 str(int(seconds * 1000))], env=self.services.env,
                                stdout=subprocess.PIPE, text=True)
        proc.first_sample = proc.stdout.readline()  # printed at once, before any change
        return proc

    @staticmethod
    def changes(proc):
        out, _ = proc.communicate(timeout=30)
        rows = [line.split() for line in (proc.first_sample + out).splitlines()]
        return [(float(t), (int(r), int(g), int(b))) for t, r, g, b in rows]

    def test_strip_flips_once_per_beat_and_stops_black(self):
        if not PIXELWATCH:
            self.skipTest("TEMPIVO_PIXELWATCH not set")
        app = self.start()
        app.window()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)
        watcher = self.watch(app, 3.0)
        app.click(*STRIP_CLICK)
        seen = self.changes(watcher)
        colours = [c for _, c in seen]
        self.assertEqual(colours[0], (0, 0, 0), "the strip starts black")
        self.assertEqual(colours[1], (255, 255, 255), "the click turns it white at once")
        flips = [t for t, _ in seen[1:]]
        self.assertGreaterEqual(len(flips), 5, seen)
        for a, b in zip(colours[1:], colours[2:]):
            self.assertNotEqual(a, b)
            self.assertIn(b, [(0, 0, 0), (255, 255, 255)])
        gaps = [b - a for a, b in zip(flips, flips[1:])]
        self.assertTrue(400 <= statistics.median(gaps) <= 600, gaps)  # 120 BPM: 500 ms
        self.assertEqual(a11y.find(description=VALUE_ON).name, "120")

        app.click(*VALUE)
        time.sleep(0.2)
        watcher = self.watch(app, 1.3)
        after = self.changes(watcher)
        self.assertEqual([c for _, c in after], [(0, 0, 0)], "stopped black, no further beat")
        self.assertEqual(value.description, VALUE_OFF)

    def test_arrows_step_the_tempo(self):
        app = self.start()
        app.window()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)
        self.assertEqual(value.name, "120")
        app.click(*UP)
        harness.wait_until(lambda: value.name == "121", what="121")
        app.click(*UP, repeat=2)  # a double-click: one step, then ten
        harness.wait_until(lambda: value.name == "132", what="132")
        app.click(*DOWN)
        harness.wait_until(lambda: value.name == "131", what="131")
        app.click(*DOWN, repeat=2)
        harness.wait_until(lambda: value.name == "120", what="120")


if __name__ == "__main__":
    import unittest
    unittest.main()
