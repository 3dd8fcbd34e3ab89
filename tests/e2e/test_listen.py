# SPDX-License-Identifier: GPL-3.0-or-later
"""Listening to the desktop's sound in the real program: another process
(paplay) plays a drum loop into the private sound server's sink, the program
listens to the sink's monitor, the menu's "Heard:" line is read as a
screen reader meets it and "Metronome at heard tempo" starts the strip at it.
Then the server is killed: the line says so, and once
a server is back and music plays again, the tempo is heard again."""

import array
import math
import os
import random
import re
import subprocess
import wave

import harness

RATE = 44100


def write_drums(path, bpm, seconds):
    """A kick on each beat, a snare on two and four, a hi-hat on the eighths."""
    noise = random.Random(7)
    samples = [0.0] * int(seconds * RATE)
    beat = 60 / bpm

    def hit(at, hz, length, gain):
        start = int(at * RATE)
        for i in range(min(int(length * RATE), len(samples) - start)):
            t = i / RATE
            tone = math.sin(2 * math.pi * hz * t) if hz else noise.uniform(-1, 1)
            samples[start + i] += gain * tone * math.exp(-t / (length / 4))
    k = 0
    while k * beat + 0.05 < seconds:
        at = k * beat + 0.05
        hit(at, 60, 0.15, 0.6)
        if k % 2:
            hit(at, 0, 0.1, 0.3)
        hit(at, 0, 0.03, 0.08)
        hit(at + beat / 2, 0, 0.03, 0.08)
        k += 1
    frames = array.array("h", (int(max(-1, min(1, s)) * 32000) for s in samples for _ in (0, 1)))
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(frames.tobytes())


# Down from the menu's top, with no file open and Link off.
DESKTOP_DOWNS = harness.downs_to("Listen to the desktop's sound")


class Listen(harness.TestCase):
    sound = True

    def play(self, path):
        player = subprocess.Popen(["paplay", "-d", "t", path], env=self.services.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, player)
        return player

    def heard_line(self, app, reader):
        lines = harness.menu_lines(app, reader)
        return next((line for line in lines if line.startswith("Heard:")), None)

    def wait_heard(self, app, reader, bpm, timeout):
        def heard():
            line = self.heard_line(app, reader)
            found = re.fullmatch(r"Heard: ≈ (\d+)\.(\d) BPM( \(or [\d.]+\))?", line or "")
            return line if found and abs(float(f"{found[1]}.{found[2]}") / bpm - 1) < 0.04 else None
        return harness.wait_until(heard, timeout=timeout, interval=0.5, what=f"{bpm} BPM heard")

    def start_listening(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        reader = harness.MenuReader(a11y)
        self.addCleanup(reader.close)
        app.key("Menu")
        app.wait_menu()
        app.key(*["Down"] * DESKTOP_DOWNS)
        reader.wait_for("Listen to the desktop's sound")
        app.key("Return")
        app.wait_menu(shown=False)
        self.assertEqual(self.heard_line(app, reader), "Heard: listening…")
        return app, a11y, reader

    def test_heard_tempo_and_a_server_restart(self):
        path = os.path.join(self.services.tmp, "drums124.wav")
        write_drums(path, 124, 40)
        app, a11y, reader = self.start_listening()
        self.play(path)
        line = self.wait_heard(app, reader, 124, timeout=20)
        self.assertNotIn("or", line)

        # Metronome at heard tempo, three lines below: the strip runs at 124.
        app.key("Menu")
        app.wait_menu()
        app.key(*["Down"] * (DESKTOP_DOWNS + 3))
        reader.wait_for("Metronome at heard tempo")
        app.key("Return")
        app.wait_menu(shown=False)
        value = a11y.find(name="124")
        self.assertEqual(value.description, "メトロノームを停止させます")

        self.services.kill_pulseaudio()
        try:
            harness.wait_until(
                lambda: self.heard_line(app, reader) == "Heard: no sound server, trying again…",
                timeout=10, interval=0.5, what="the line on the server gone")
        finally:
            self.services.start_pulseaudio()
        self.play(path)
        self.wait_heard(app, reader, 124, timeout=25)
