# SPDX-License-Identifier: GPL-3.0-or-later
"""Listening to the desktop's sound in the real program: another process
(paplay) plays a drum loop into the private sound server's sink, the program
listens to the sink's monitor, the menu's "Heard:" line is read as a
screen reader meets it and "Metronome at heard tempo" starts the strip at it.
Then the server is killed: the line says so, and once
a server is back and music plays again, the tempo is heard again. The
program's own click at 100 BPM, through the same sink as music at 124, is not
heard as the tempo; and a new default output, made while listening, is
listened to at once."""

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

    def play(self, path, sink="t", volume=65536):
        player = subprocess.Popen(["paplay", "-d", sink, f"--volume={volume}", path],
                                  env=self.services.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, player)
        return player

    def load_module(self, *args):
        """A module of the test's sound server, unloaded after the test."""
        module = self.services.run(["pactl", "load-module", *args], check=True).stdout.strip()
        self.addCleanup(self.services.run, ["pactl", "unload-module", module])

    def heard_line(self, app, reader):
        lines = harness.menu_lines(app, reader)
        return next((line for line in lines if line.startswith("Heard:")), None)

    @staticmethod
    def reads(line, bpm):
        """The heard line names `bpm`, within 4 %."""
        found = re.fullmatch(r"Heard: ≈ (\d+)\.(\d) BPM( \(or [\d.]+\))?", line or "")
        return found is not None and abs(float(f"{found[1]}.{found[2]}") / bpm - 1) < 0.04

    def wait_heard(self, app, reader, bpm, timeout):
        seen = []

        def heard():
            seen.append(self.heard_line(app, reader))
            return seen[-1] if self.reads(seen[-1], bpm) else None
        try:
            return harness.wait_until(heard, timeout=timeout, interval=0.5, what=f"{bpm} BPM heard")
        except AssertionError as error:
            raise AssertionError(f"{error}; the line read {seen[-6:]}") from None

    def start_listening(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        reader = harness.MenuReader(a11y)
        self.addCleanup(reader.close)
        # The menu read once first: on a busy machine the accessibility bus
        # may not pass the first focus events on yet.
        harness.wait_until(lambda: harness.menu_lines(app, reader), timeout=30, interval=0.5,
                           what="the menu read")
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

    def test_the_own_click_is_not_heard_as_the_music(self):
        # The metronome at 100 with its click on, then music at 124, quieter
        # than the click, into the same sink.
        path = os.path.join(self.services.tmp, "drums124.wav")
        write_drums(path, 124, 40)
        app, a11y, reader = self.start_listening()
        done = self.services.run([harness.BINARY, "--tempo", "100", "--start"], timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        app.key("Menu")
        app.wait_menu()
        app.key(*["Down"] * harness.downs_to("Click on each beat"), "Return")
        app.wait_menu(shown=False)
        self.play(path, volume=20000)
        self.wait_heard(app, reader, 124, timeout=20)
        # Then it stays: each reading for about ten seconds more.
        lines = [self.heard_line(app, reader) for _ in range(10)]
        self.assertTrue(all(self.reads(line, 124) for line in lines), lines)

    def test_a_new_default_output_is_listened_to(self):
        path124 = os.path.join(self.services.tmp, "drums124.wav")
        path96 = os.path.join(self.services.tmp, "drums96.wav")
        write_drums(path124, 124, 40)
        write_drums(path96, 96, 40)
        # A microphone as the default input, as on a desktop: the server then
        # leaves a monitor's listener where it is when the default output changes.
        self.load_module("module-null-source", "source_name=mic")
        self.services.run(["pactl", "set-default-source", "mic"], check=True)
        app, a11y, reader = self.start_listening()
        first = self.play(path124)
        self.wait_heard(app, reader, 124, timeout=20)
        # A second output becomes the default; the music on the first ends
        # (the server would move it to the new default with the listener).
        self.load_module("module-null-sink", "sink_name=u", "rate=48000", "channels=2",
                         "norewinds=1")
        self.addCleanup(self.services.run, ["pactl", "set-default-sink", "t"])
        self.services.run(["pactl", "set-default-sink", "u"], check=True)
        harness.stop_process(first)
        self.play(path96, sink="u")
        self.wait_heard(app, reader, 96, timeout=20)
