# SPDX-License-Identifier: GPL-3.0-or-later
"""The practice items of the real program, heard at the null sink's monitor and
seen on screen: ticks between beats at exact fractions of the beat and 12 dB
below it, the accent still on the bar's first beat; a bar counted in before the
strip's first change; the speed trainer's tempos changing on bar lines; the
click's volume and sound; and taps that start again after a pause."""

import os
import statistics
import time

import harness
from practice import (BEATS_PER_BAR, CLICK, COUNT_IN, RESTART, SOUND, STRIP_CLICK,
                      SUBDIVISION, VALUE, VOLUME, VOLUMES, at_realtime, choose,
                      clicks_and_flashes, item, start_trainer, strongest_hz, subdivision_offsets,
                      ticks)
from test_playback import Recording

BPM_HINT = "測定されたBPM値を表示します"
VALUE_OFF = "設定されたメトロノーム値を表示します"
VALUE_ON = "メトロノームを停止させます"


class Practice(harness.TestCase):
    sound = True

    def start_with_click(self):
        app = self.start()
        app.wait_managed()
        item(app, CLICK)
        harness.wait_until(lambda: "Metronome click" in self.services.run(
            ["pactl", "list", "sink-inputs"]).stdout, what="the click's stream")
        return app

    def record(self, app, seconds):
        """The strip started, `seconds` of the sink's sound, the strip stopped."""
        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        app.click(*STRIP_CLICK)
        time.sleep(seconds)
        app.click(*VALUE)
        time.sleep(0.3)
        recording.stop()
        return recording.left()

    def test_subdivisions_fall_on_fractions_of_the_beat_12_db_down(self):
        app = self.start_with_click()
        choose(app, BEATS_PER_BAR, 4)
        for per_beat in (2, 3, 4):
            with self.subTest(per_beat=per_beat):
                choose(app, SUBDIVISION, per_beat)
                found = ticks(self.record(app, 2.6))  # beats 1 to 5 at 120 BPM
                offsets, levels, counts = subdivision_offsets(found, per_beat, 0.45)
                self.assertGreaterEqual(len(counts), 4, found)
                self.assertEqual(set(counts), {per_beat - 1}, found)
                self.assertLessEqual(max(abs(o) for o in offsets), 0.1, offsets)
                self.assertLessEqual(max(abs(level + 12) for level in levels), 0.5, levels)
                # The accent on every fourth beat (0.8 against the beat's 0.5), the
                # ticks between beats never accented; the click at once aside.
                beats = [(f, p) for f, p in found[1:] if p > 0.45]
                accents = [k for k, (_, p) in enumerate(beats) if p > 0.7]
                self.assertTrue(accents and all(k % 4 == accents[0] % 4 for k in accents), beats)
                self.assertEqual(len(accents), len(range(accents[0], len(beats), 4)), beats)

    def test_volume_and_sound(self):
        app = self.start_with_click()
        for number, volume in enumerate(VOLUMES, 1):
            with self.subTest(volume=volume):
                choose(app, VOLUME, number)
                found = ticks(self.record(app, 1.7), quiet_ms=100)
                peaks = [p for _, p in found[1:]]  # beats after the click at once
                self.assertGreaterEqual(len(peaks), 2, found)
                for peak in peaks:
                    self.assertAlmostEqual(peak, 0.5 * volume, delta=0.5 * volume * 0.06)
        pitches = []
        for number, hz in enumerate((3000, 1000, 540), 1):
            choose(app, SOUND, number)
            left = self.record(app, 1.2)
            found = ticks(left, quiet_ms=100)
            self.assertGreaterEqual(len(found), 2, found)
            pitches.append(strongest_hz(left, found[1][0], 480))
        self.assertEqual(len(set(pitches)), 3, pitches)
        self.assertLess(abs(pitches[0] - 3000), 100, pitches)
        self.assertLess(abs(pitches[1] - 1000), 100, pitches)

    def clicks_and_flashes(self, app, seconds, start):
        """Clicks at the monitor and the strip's changes on screen, both on
        CLOCK_MONOTONIC in ms, while `start` starts the strip."""
        clickrec = os.environ.get("TEMPIVO_CLICKREC", "")
        pixelwatch = os.environ.get("TEMPIVO_PIXELWATCH", "")
        if not os.access(pixelwatch, os.X_OK) or not os.access(clickrec, os.X_OK):
            self.skipTest("TEMPIVO_PIXELWATCH and TEMPIVO_CLICKREC name no programs")
        return clicks_and_flashes(app, clickrec, pixelwatch, seconds, start)

    def test_a_bar_is_counted_in_before_the_strip_changes(self):
        app = self.start_with_click()
        choose(app, BEATS_PER_BAR, 3)
        item(app, COUNT_IN)
        # The second start, at the same tempo, keeps the strip's event and its
        # grid: the click at once falls anywhere between two of its beats.
        for start in ("first", "again"):
            with self.subTest(start=start):
                clicks, flashes = self.clicks_and_flashes(app, 4.5,
                                                          lambda: app.click(*STRIP_CLICK))
                app.click(*VALUE)
                time.sleep(0.7)
                self.assertTrue(flashes, "the strip never changed")
                before = [c for c in clicks if c < flashes[0] - 100]
                self.assertEqual(len(before), 3, (clicks, flashes))  # one bar of three
                on_flash = min(clicks, key=lambda c: abs(c - flashes[0]))
                self.assertEqual(clicks.index(on_flash), 3, (clicks, flashes))
                # On the bar's end, with the strip's next changes on their clicks
                # (within 5 ms); a loaded machine may hold one paint back, once
                # seen by 40 ms, so the first alone is allowed a little more.
                apart = [abs(f - min(clicks, key=lambda c: abs(c - f))) for f in flashes[:3]]
                self.assertLess(apart[0], 50, (clicks, flashes))
                self.assertLessEqual(statistics.median(apart), 5, (clicks, flashes))

    def test_the_speed_trainer_steps_on_bar_lines(self):
        app = self.start_with_click()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)
        choose(app, BEATS_PER_BAR, 4)

        def start():
            start_trainer(app, 96, 4, 2, 120)
        # 96 to 120 by 4 every 2 bars of 4: seven tempos of 8 beats, then 120 holds.
        plan = [96, 100, 104, 108, 112, 116, 120, 120]
        seconds = sum(8 * 60 / t for t in plan) + 6
        clicks, _ = self.clicks_and_flashes(app, seconds, start)
        self.assertEqual(value.name, "120")
        self.assertEqual(value.description, VALUE_ON)
        # From the click at once: beat k of the plan lasts the strip's period of
        # its bar's tempo; each step's first interval is already the new one.
        intervals = [b - a for a, b in zip(clicks, clicks[1:])]
        self.assertGreaterEqual(len(intervals), 8 * 7 + 4, intervals)
        want = [round(60000 / plan[min(k // 8, 7)]) for k in range(len(intervals))][:8 * 8]
        wrong = [(k, round(i, 2), w) for k, (i, w) in enumerate(zip(intervals[1:], want[1:]), 1)
                 if abs(i - w) > 2]
        self.assertFalse(wrong, wrong)

    def taps(self, apart_ms, count):
        """`count` presses of the space bar `apart_ms` apart, from one xdotool at
        real-time priority where allowed: at normal priority a loaded machine
        (load 13 on two cores) stretched its sleeps until 90 read 82.0."""
        self.services.run(at_realtime(["xdotool", "key", "--delay", str(apart_ms),
                                       *["space"] * count]), check=True)

    def test_taps_start_again_after_a_pause(self):
        for on, want in ((True, 90.0), (False, None)):
            with self.subTest(on=on):
                app = self.start()
                app.wait_managed()
                if on:
                    item(app, RESTART)
                a11y = harness.Accessible(self.services, app)
                self.taps(500, 8)
                time.sleep(3.0)
                self.taps(667, 8)
                time.sleep(0.3)
                shown = float(a11y.name_of(BPM_HINT).split()[0])
                # xdotool's own time makes each interval a little longer, and
                # more so on a loaded machine (88.9 seen). The faults stand far
                # off: no new start gives about 80.6, the pause counted 62.6.
                if want is not None:
                    self.assertAlmostEqual(shown, want, delta=3.0)
                else:
                    self.assertLess(shown, 85)  # the whole measurement, pause and all
                app.stop()


if __name__ == "__main__":
    import unittest
    unittest.main()
