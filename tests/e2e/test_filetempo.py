# SPDX-License-Identifier: GPL-3.0-or-later
"""The open file's tempo in the right-click menu of the real program: a MIDI
file written at 100 BPM is played from the command line, the menu's file line
is read as a screen reader meets it, and "Metronome at file tempo" sets the
metronome's value."""

import os
import shutil
import subprocess
import time
import unittest

import harness

METRONOME_HINT = "設定されたメトロノーム値を表示します"


def write_midi(path, micros_per_quarter, beats=16):
    """A format-0 file with one tempo and a note on every beat."""
    events = bytes([0, 0xFF, 0x51, 3]) + micros_per_quarter.to_bytes(3, "big")
    events += bytes([0, 0xC0, 0])
    for _ in range(beats):
        events += bytes([0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0])  # 480 ticks: one beat
    events += bytes([0, 0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big")
                + (1).to_bytes(2, "big") + (480).to_bytes(2, "big"))
        f.write(b"MTrk" + len(events).to_bytes(4, "big") + events)


class FileTempo(harness.TestCase):
    sound = True

    def test_the_file_line_and_metronome_at_file_tempo(self):
        path = os.path.join(self.services.tmp, "song.mid")
        write_midi(path, 600000)  # 100 BPM
        app = self.start(path)
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.assertEqual(a11y.name_of(METRONOME_HINT), "120")
        reader = harness.MenuReader(a11y)
        self.addCleanup(reader.close)

        def menu_items():
            items = harness.menu_lines(app, reader)
            return items if harness.MEASURING not in items else None
        items = harness.wait_until(menu_items, timeout=30, interval=0.2, what="the file's tempo")
        self.assertIn("File: 100.000 BPM", items, items)
        self.assertEqual(items.index("File: 100.000 BPM"), items.index("Taps: 0") + 1)

        # Down from the menu's top, the file's tempo line counted too.
        app.key("Menu")
        app.wait_menu()
        app.key(*["Down"] * harness.downs_to("Metronome at file tempo", file_open=True), "Return")
        # The file plays: the strip starts on its beats, and the value, at 100,
        # offers to stop it.
        value = a11y.find(name="100")
        self.assertEqual(value.description, "メトロノームを停止させます")


    def test_another_file_or_quit_never_waits_for_the_analysis(self):
        # Ten minutes of sound, whose analysis at the lowest priority on a busy
        # machine takes far longer than the test: opening another file, then
        # quitting, while it runs. Waiting for it took seconds.
        long_wav = os.path.join(self.services.tmp, "ten-minutes.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", long_wav,
                        "synth", "600", "sine", "440", "vol", "0.3"], check=True)
        other = os.path.join(self.services.tmp, "another.wav")
        shutil.copy(long_wav, other)
        app = self.start(long_wav, env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.wait_managed()
        reader = harness.MenuReader(harness.Accessible(self.services, app))
        self.addCleanup(reader.close)

        def measuring():
            return harness.MEASURING in harness.menu_lines(app, reader)
        loops = harness.BusyLoops(4)
        self.addCleanup(loops.stop)
        harness.wait_until(measuring, timeout=30, interval=0.2, what="the analysis under way")

        # The same machine's yardstick: how long opening the dialog, which has
        # nothing to do with the analysis, holds the window.
        opening = harness.PingWatch(self.services, app.window())
        app.click(0 + 22, 0 + 10)  # Open
        dialog = harness.wait_until(lambda: self.services.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Play File Select$"]
        ).stdout.split(), what="the open dialog")
        yardstick = opening.stop()
        self.services.xdotool("windowactivate", "--sync", dialog[0])
        self.services.xdotool("type", "--delay", 20, other)
        watch = harness.PingWatch(self.services, app.window())
        self.services.xdotool("key", "Return")
        harness.wait_until(lambda: app.text_prop("_NET_WM_ICON_NAME") == "another.wav",
                           timeout=60, what="the title to follow the file")
        longest = watch.stop()
        harness.wait_until(measuring, timeout=30, interval=0.2,
                           what="the other file's analysis under way")

        start = time.monotonic()
        app.click(176 + 20, 10)  # Quit
        harness.wait_until(app.main_thread_ended, timeout=30, interval=0.005,
                           what="the program to end")
        quit_ms = (time.monotonic() - start) * 1000
        self.assertEqual(app.wait_exit(timeout=30), 0)
        gone_ms = (time.monotonic() - start) * 1000
        print(f"\nbusy machine, during an analysis: another file held the window at most "
              f"{longest:.0f} ms (opening the dialog {yardstick:.0f} ms); from Quit the "
              f"program ended in {quit_ms:.0f} ms, and the system ended its last thread "
              f"{gone_ms:.0f} ms after Quit")
        # Bounds a busy machine keeps to: the dialog's own end, the click,
        # closing the sound device (up to a quarter of a second) and the end of
        # the program take their own time (bench/run-player has the figures),
        # which grows with the load as opening the dialog does; waiting for the
        # analysis took 6 s, and grows far faster, since the analysis runs at
        # the lowest priority. A thread at the lowest priority ends once the
        # system gives it a moment, which a busy machine may take seconds to
        # do: the program does not wait for that.
        bound = max(2000, 3 * yardstick)
        self.assertLess(longest, bound)
        self.assertLess(quit_ms, bound)

if __name__ == "__main__":
    unittest.main()
