# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program on desktops other than openbox.

GNOME: Mutter frames a new window a few milliseconds after reparenting it, and
publishes the frame's extents later still; a program that takes "reparented" for
"framed" is left with its client, not its frame, in the middle of the screen."""

import time

import desktops
import harness

SIZE = (220, 61)


class Gnome(harness.TestCase):
    desktop = "mutter"

    def test_centred_and_on_top_on_every_start(self):
        failures = []
        for start in range(24):
            scale = 1 + start % 2
            size = (SIZE[0] * scale, SIZE[1] * scale)
            app = self.start(env={"QT_SCALE_FACTOR": str(scale)})
            try:
                app.window()
                app.wait_centred(size, timeout=10)
                time.sleep(0.2)  # a late move from the window manager shows by now
                app.wait_centred(size, timeout=0)
                self.assertIn("_NET_WM_STATE_ABOVE", app.prop("_NET_WM_STATE"))
                self.assertTrue(desktops.stays_above_an_active_window(self.services, app),
                                "another window came above")
            except AssertionError as e:
                failures.append(f"start {start} at scale {scale}: {e}")
            finally:
                app.stop()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    import unittest
    unittest.main()
