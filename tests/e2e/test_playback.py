"""The real program playing through a private PulseAudio whose null sink's monitor
parec records: the command-line start with repeat, Stop, a MIDI file, a file that
cannot be opened, and Qt's own open dialog driven by the keyboard."""

import array
import os
import subprocess
import time
import unittest

import harness

RATE = 48000
WINDOW = RATE // 50  # frames per 20 ms
STOP = (44 + 22, 19 + 10)
OPEN = (0 + 22, 0 + 10)
PLAY = (0 + 22, 19 + 10)


def write_midi(path):
    """A format-0 file: a loud C major chord on the piano for one second."""
    def track_event(delta, *data):
        return bytes([delta >> 7 | 0x80, delta & 0x7F] if delta > 127 else [delta]) + bytes(data)
    events = track_event(0, 0xC0, 0)
    for note in (60, 64, 67):
        events += track_event(0, 0x90, note, 127)
    events += track_event(960, 0x80, 60, 64)  # 960 ticks at 480 per beat, 120 BPM: 1 s
    events += track_event(0, 0x80, 64, 64) + track_event(0, 0x80, 67, 64)
    events += track_event(0, 0xFF, 0x2F, 0)
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big")
                + (1).to_bytes(2, "big") + (480).to_bytes(2, "big"))
        f.write(b"MTrk" + len(events).to_bytes(4, "big") + events)


def write_media(folder):
    """A one-second 440 Hz tone (WAV) and a one-second chord (MIDI) in a new folder."""
    os.makedirs(folder)
    tone = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone,
                    "synth", "1.0", "sine", "440", "vol", "0.5"], check=True)
    midi = os.path.join(folder, "chord.mid")
    write_midi(midi)
    return tone, midi


class Recording:
    """What the sink plays from now on, recorded by parec into a file."""

    def __init__(self, services):
        self.path = os.path.join(services.tmp, f"rec-{time.monotonic_ns()}.raw")
        self.file = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=20", "-d", "t.monitor", "--format=s16le",
             f"--rate={RATE}", "--channels=2"],
            env=services.env, stdout=self.file, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # parec loses what plays while it connects

    def levels(self):
        """The RMS of the left channel in each 20 ms window so far, 0..1."""
        samples = array.array("h")
        with open(self.path, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 4 * 4])
        left = samples[0::2]
        return [(sum(v * v for v in left[i:i + WINDOW]) / WINDOW) ** 0.5 / 32768
                for i in range(0, len(left) - WINDOW + 1, WINDOW)]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=5)
        self.file.close()


def bursts(levels, loud=0.05):
    """The lengths in seconds of the runs of loud windows that have ended, in order."""
    runs, current = [], 0
    for level in levels:
        if level >= loud:
            current += 1
        elif current:
            runs.append(current * WINDOW / RATE)
            current = 0
    return runs


class Playback(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.media = os.path.join(cls.services.tmp, "media")
        cls.tone, cls.midi = write_media(cls.media)

    def record(self):
        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        return recording

    def visible_windows(self, app):
        out = self.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(app.proc.pid)]).stdout
        return [int(w) for w in out.split()]

    def window_name(self, wid):
        out = self.services.run(["xprop", "-id", str(wid), "-notype", "_NET_WM_NAME"]).stdout
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def test_command_line_start_repeats_the_tone_until_stop(self):
        recording = self.record()
        app = self.start(self.tone)
        app.window()
        self.assertEqual(app.text_prop("_NET_WM_NAME"), "Tempivo v0.3 [Repeat]")
        self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), "tone.wav")

        # The tone, then after the poll noticed its end, the tone again.
        def twice():
            runs = bursts(recording.levels())
            return runs if len(runs) >= 2 else None
        first, second = harness.wait_until(twice, timeout=15, what="the tone twice")[:2]
        self.assertAlmostEqual(first, 1.0, delta=0.1)
        self.assertAlmostEqual(second, 1.0, delta=0.1)

        app.click(*STOP)
        time.sleep(0.3)
        after = self.record()
        time.sleep(2.5)  # longer than the tone and the poll's second together
        self.assertLess(max(after.levels()), 0.001)
        self.assertEqual(app.text_prop("_NET_WM_NAME"), "Tempivo v0.3 [Repeat]")

    def test_a_midi_file_sounds(self):
        recording = self.record()
        app = self.start(self.midi)
        app.window()
        self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), "chord.mid")
        harness.wait_until(lambda: max(recording.levels(), default=0) > 0.01, timeout=10,
                           what="the chord")

    def test_a_file_that_cannot_be_opened_shows_one_box_before_the_window(self):
        bad = os.path.join(self.media, "bad.wav")
        with open(bad, "w") as f:
            f.write("this is text, not a sound\n")
        # A missing file keeps its name: the box is captioned with it and names it.
        missing = os.path.join(self.media, "missing.wav")
        cases = ((missing, "missing.wav", f"The file does not exist: {missing}."),
                 (bad, "bad.wav", f"Not a sound file this program can play: {bad}."))
        for argument, caption, text in cases:
            with self.subTest(argument=argument):
                app = self.start(argument)
                box = harness.wait_until(lambda: self.visible_windows(app), what="the box")
                self.assertEqual(len(box), 1)
                self.assertEqual(self.window_name(box[0]), caption)
                harness.Accessible(self.services, app).find(name=text)
                self.services.xdotool("windowactivate", "--sync", box[0], "key", "Return")
                app.window()
                self.assertEqual(app.text_prop("_NET_WM_NAME"), "Tempivo v0.3 [Repeat]")
                time.sleep(1.5)  # a poll in the Failed state shows nothing more
                self.assertEqual(self.visible_windows(app), [app.window()])
                app.stop()

    def test_the_open_dialog_chooses_the_file_that_play_plays(self):
        app = self.start(env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.window()

        def open_dialog():
            app.click(*OPEN)
            dialog = harness.wait_until(lambda: self.services.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Play File Select$"]
            ).stdout.split(), what="the open dialog")
            self.services.xdotool("windowactivate", "--sync", dialog[0])

        # A cancel before any file was chosen empties the title.
        open_dialog()
        self.services.xdotool("key", "Escape")
        def title_empty():  # xprop shows an empty property as "NAME = " without quotes
            out = self.services.run(["xprop", "-id", str(app.window()), "-notype",
                                     "_NET_WM_ICON_NAME"]).stdout.strip()
            return out.endswith("=") or out.endswith('= ""')
        harness.wait_until(title_empty, what="an empty title")
        open_dialog()
        self.services.xdotool("type", "--delay", 20, self.tone)
        self.services.xdotool("key", "Return")
        harness.wait_until(lambda: app.text_prop("_NET_WM_ICON_NAME") == "tone.wav",
                           what="the title to follow the file")
        self.assertEqual(app.text_prop("_NET_WM_NAME"), "Tempivo v0.3")
        recording = self.record()
        app.click(*PLAY)
        harness.wait_until(lambda: bursts(recording.levels()), timeout=10, what="the tone")


if __name__ == "__main__":
    unittest.main()
