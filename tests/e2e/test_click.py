# SPDX-License-Identifier: GPL-3.0-or-later
"""The right-click menu of the real program with a real sound server: the menu's
items read as assistive technology reads them, and the metronome's click
recorded from the null sink's monitor, one per beat and none after the stop,
with a file playing beside it and without. Switching the click on never makes
the window wait for the sound server: one that never answers or is stopped
ends in one error box, one that restarts brings the click back. (How exact the
clicks are is bench/run-click's and bench/run-busy's figure.)"""

import array
import os
import signal
import socket
import statistics
import subprocess
import threading
import time
import unittest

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


def switch_click(app):
    """Switches the click on or off with the keyboard, once the menu is open."""
    app.open_menu(*STRIP_CLICK)
    app.key("Down", "Return")


def error_boxes(services, app):
    """The program's visible windows captioned with its title, but its main window."""
    out = services.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                        str(app.proc.pid), "--name", harness.WINDOW_NAME]).stdout
    return [int(w) for w in out.split() if int(w) != app.window()]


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
        app.wait_menu()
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
        # Taps at about 150 BPM: the tapped tempo's item keeps its plain text.
        self.services.xdotool("key", "--delay", "400", "space", "space", "space")
        lines = self.open_menu_and_walk(app, a11y, lambda: app.click(*STRIP_CLICK, button=3))
        self.assertEqual(lines[:3], ITEMS)
        self.assertRegex(lines[3], r"^Taps: 3, spread ±\d+\.\d ms$")
        self.assertEqual(value.description, VALUE_OFF)
        app.key("Up", "Up", "Return")  # back to the first item, switch it on
        harness.wait_until(lambda: "Metronome click" in self.sink_inputs(),
                           what="the click's stream")

        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        started = time.monotonic()
        app.click_on_time(*STRIP_CLICK)
        # Stopped half way between the 62nd beat and the 63rd, whose click is by
        # then already queued on the server.
        time.sleep(started + 31.25 - time.monotonic())
        app.click_on_time(*VALUE)
        time.sleep(1.5)
        recording.stop()
        clicks = onsets(recording)

        # A click at once, then one on each of the 62 beats before the stop, and
        # none after it.
        self.assertEqual(len(clicks), 63, clicks)
        # The beats 500 ms apart, each within 2 ms. The clicks keep to
        # CLOCK_MONOTONIC; counted in the sink's samples a beat is 24000 only
        # while the sink keeps time with it: beside a low-latency stream this
        # null sink played 940-1040 ppm fast (24023 samples a beat).
        intervals = [b - a for a, b in zip(clicks[1:], clicks[2:])]
        beat = statistics.median(intervals)
        self.assertAlmostEqual(beat, RATE // 2, delta=RATE // 2 * 0.002)
        worst = max(abs(i - beat) for i in intervals)
        self.assertLessEqual(worst * 1000 / RATE, 2.0, intervals)
        # The click at once sounds with the start, not after what was queued: the
        # first beat's click follows it by a beat (and the strip's 5 ms).
        self.assertLess(abs(clicks[1] - clicks[0] - beat), RATE // 10, clicks[:2])

    def test_clicks_on_every_beat(self):
        self.record_clicks()

    def test_clicks_on_every_beat_over_a_playing_file(self):
        self.record_clicks(self.music)

    def test_the_click_comes_back_after_the_server_restarts(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        switch_click(app)
        harness.wait_until(lambda: "Metronome click" in self.sink_inputs(),
                           what="the click's stream")
        app.click(*STRIP_CLICK)
        time.sleep(1.0)
        self.services.kill_pulseaudio()
        try:
            # The item says what became of the click, and stays on.
            reader = harness.MenuReader(a11y)
            self.addCleanup(reader.close)
            app.open_menu(*STRIP_CLICK)
            app.key("Down")
            reader.wait_for("Click on each beat (no sound server, trying again…)")
            app.key("Escape")
        finally:
            self.services.start_pulseaudio()
        harness.wait_until(lambda: "Metronome click" in self.sink_inputs(), timeout=15,
                           what="the click's stream again")
        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        time.sleep(3.0)
        recording.stop()
        clicks = onsets(recording)
        self.assertGreaterEqual(len(clicks), 5, clicks)
        for a, b in zip(clicks, clicks[1:]):
            self.assertAlmostEqual(b - a, RATE // 2, delta=RATE // 100)
        self.assertEqual(error_boxes(self.services, app), [])

    # A sound server that takes the connection and never answers: the window
    # goes on answering while the click starts, and one error box ends the wait.
    def switch_on_without_answer(self, env=None, before=None):
        app = self.start(env=env)
        wid = app.wait_managed()
        pings = harness.PingWatch(self.services, wid, limit=12)
        self.addCleanup(harness.stop_process, pings.proc)
        time.sleep(0.5)
        if before:
            before()
        switch_click(app)
        switched = time.monotonic()
        boxes = harness.wait_until(lambda: error_boxes(self.services, app), timeout=12,
                                   what="the error box")
        box_after = time.monotonic() - switched
        harness.Accessible(self.services, app).find(
            name="No sound output for the click (cannot reach the sound server: Timeout)")
        pings.stop()
        # The window answered every ping soon (one that waits for the server froze
        # for 5 to 30 s), and the box came long before a frozen window's would.
        waits = pings.waits
        self.assertGreater(len(waits), 100)
        self.assertLess(max(waits), 2000, max(waits))
        self.assertLess(box_after, 10)
        # One box, and after it the click is off: no second one.
        self.services.xdotool("windowactivate", "--sync", boxes[0], "key", "Return")
        time.sleep(5.0)
        self.assertEqual(error_boxes(self.services, app), [])

    def test_a_server_that_never_answers(self):
        silent = SilentServer(os.path.join(self.services.tmp, "silent.sock"))
        self.addCleanup(silent.close)
        self.switch_on_without_answer(env={"PULSE_SERVER": "unix:" + silent.path})

    def test_a_stopped_server(self):
        server = self.services.pulseaudio().pid

        def stop():
            os.kill(server, signal.SIGSTOP)
            self.addCleanup(os.kill, server, signal.SIGCONT)
        self.switch_on_without_answer(before=stop)

    def test_the_menu_key_and_shift_f10_open_the_menu(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.services.xdotool("key", "--delay", "400", "space", "space")  # about 150 BPM
        for key in ("Menu", "shift+F10"):
            with self.subTest(key=key):
                self.open_menu_and_walk(app, a11y, lambda: app.key(key))
                app.key("Escape")
                app.wait_menu(shown=False)


class SilentServer:
    """A Unix socket that accepts connections and never answers."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(8)
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            while True:
                self.held.append(self.sock.accept()[0])
        except OSError:
            pass

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


if __name__ == "__main__":
    unittest.main()
