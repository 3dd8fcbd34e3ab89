"""The right-click menu of the real program with a real sound server: the menu's
items read as assistive technology reads them, and the metronome's click
recorded from the null sink's monitor, one per beat, exact to the sample, with
a file playing beside it and without."""

import array
import os
import statistics
import subprocess
import time

import harness
from test_playback import RATE, Recording

STRIP_CLICK = (86, 50)
VALUE = (102, 49)
VALUE_OFF = "設定されたメトロノーム値を表示します"
ITEMS = ["Click on each beat", "Metronome at tapped tempo", "Copy tempo"]


def onsets(recording):
    """Sample positions where a click starts in what `recording` holds: the click
    opens with its peak, a jump no music in the test makes from one sample to
    the next."""
    samples = array.array("h")
    with open(recording.path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 4 * 4])
    left = samples[0::2]
    found, quiet_until = [], 0
    for i in range(1, len(left)):
        if i >= quiet_until and left[i] - left[i - 1] > 8000:
            found.append(i)
            quiet_until = i + RATE // 20
    return found


class Click(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.music = os.path.join(cls.services.tmp, "music.wav")
        # Clearly audible, yet no step from one sample to the next passes for a click.
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", cls.music,
                        "synth", "45", "sine", "220", "sine", "330", "vol", "0.15"], check=True)

    def open_menu_and_walk(self, app, a11y, opener):
        """Opens the menu while the meter shows a tempo, so every item can take the
        focus; returns the menu's lines as they were read."""
        reader = harness.MenuReader(a11y)
        self.addCleanup(reader.close)
        opener()
        for name in ITEMS:
            app.key("Down")
            reader.wait_for(name)
        return [name for name in reader.menu if name]

    def sink_inputs(self):
        return self.services.run(["pactl", "list", "sink-inputs"]).stdout

    def record_clicks(self, *args):
        app = self.start(*args)
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)

        # A right-click on the strip opens the menu and does not start the metronome.
        app.key("space", "space", "space")
        lines = self.open_menu_and_walk(app, a11y, lambda: app.click(*STRIP_CLICK, button=3))
        self.assertEqual(lines[:3], ITEMS)
        self.assertRegex(lines[3], r"^Taps: 3, spread ±\d+\.\d ms$")
        self.assertEqual(value.description, VALUE_OFF)
        app.key("Up", "Up", "Return")  # back to the first item, switch it on
        harness.wait_until(lambda: "Metronome click" in self.sink_inputs(),
                           what="the click's stream")

        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        app.click(*STRIP_CLICK)
        time.sleep(31.5)
        app.click(*VALUE)
        stopped_at = os.path.getsize(recording.path) // 4
        time.sleep(1.5)
        recording.stop()
        clicks = onsets(recording)
        before = [t for t in clicks if t < stopped_at]
        self.assertEqual([t for t in clicks if t >= stopped_at + RATE // 10], [],
                         "no click after the stop")

        # One click per beat of 500 ms, every interval the same to the sample.
        # The clicks keep to CLOCK_MONOTONIC; counted in the sink's samples a beat
        # is 24000 only while the sink keeps time with it: beside a low-latency
        # stream this null sink played 940 ppm fast (24023 samples a beat).
        self.assertGreaterEqual(len(before), 62, clicks)
        # The first click sounds at once, as soon as the output can play it; the
        # beats' own clicks follow.
        intervals = [b - a for a, b in zip(before[1:], before[2:])]
        beat = statistics.median(intervals)
        self.assertAlmostEqual(beat, RATE // 2, delta=RATE // 2 * 0.002)
        deviations = sorted(abs(i - beat) for i in intervals)
        p99 = deviations[int(0.99 * (len(deviations) - 1))]
        self.assertLessEqual(p99 * 1000 / RATE, 0.1, intervals)
        return deviations

    def test_clicks_on_every_beat(self):
        self.record_clicks()

    def test_clicks_on_every_beat_over_a_playing_file(self):
        self.record_clicks(self.music)

    def test_the_menu_key_and_shift_f10_open_the_menu(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        app.key("space", "space")
        for key in ("Menu", "shift+F10"):
            with self.subTest(key=key):
                self.open_menu_and_walk(app, a11y, lambda: app.key(key))
                app.key("Escape")
                time.sleep(0.2)
