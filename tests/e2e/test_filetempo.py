"""The open file's tempo in the right-click menu of the real program: a MIDI
file written at 100 BPM is played from the command line, the menu's file line
is read as a screen reader meets it, and "Metronome at file tempo" sets the
metronome's value."""

import os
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
            app.key("Menu", "Down")
            reader.pump(0.5)
            items = reader.menu
            app.key("Escape")
            reader.pump(0.2)
            return items if "File: measuring…" not in items else None
        items = harness.wait_until(menu_items, timeout=30, interval=0.2, what="the file's tempo")
        self.assertIn("File: 100.000 BPM", items, items)
        self.assertEqual(items.index("File: 100.000 BPM"), items.index("Taps: 0") + 1)

        # Up from the top wraps round to the last item.
        app.key("Menu")
        reader.pump(0.3)
        app.key("Up", "Return")  # the last item
        harness.wait_until(lambda: a11y.name_of(METRONOME_HINT) == "100", what="the value 100")


if __name__ == "__main__":
    unittest.main()
