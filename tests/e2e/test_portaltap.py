# SPDX-License-Identifier: GPL-3.0-or-later
"""Under Wayland, "Tap from anywhere" goes through the desktop's GlobalShortcuts
portal: here a stand-in (portal_standin.py) on the test's session bus, with
the real binary in a real X server. A module of its own: the accessibility
reader stays on the first session bus a test process meets."""

import os
import subprocess
import time

import harness
from test_globaltap import BPM_HINT, switch


class PortalTap(harness.TestCase):

    def standin(self):
        proc = subprocess.Popen(["/usr/bin/python3", "-u", os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "portal_standin.py")],
            env=self.services.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, proc)
        self.assertEqual(proc.stdout.readline().strip(), "ready")
        return proc

    def test_portal_activations_tap_at_their_own_times(self):
        portal = self.standin()
        app = self.start(env={"XDG_SESSION_TYPE": "wayland"})
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        switch(self.services, app)
        self.assertEqual(portal.stdout.readline().strip(), "bound tap")
        # Eight activations 500 ms apart by their timestamps, sent at once:
        # timed on arrival they would give no sensible tempo.
        first = time.monotonic_ns() // 1000000 - 3600
        for i in range(8):
            portal.stdin.write(f"activate {first + 500 * i}\n")
            portal.stdin.flush()
            self.assertEqual(portal.stdout.readline().strip(), "activated")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "120.000 BPM",
                           what=f"120.000 BPM (shown: {a11y.name_of(BPM_HINT)})")
        switch(self.services, app)  # off: the session is closed
        self.assertEqual(portal.stdout.readline().strip(), "closed")
