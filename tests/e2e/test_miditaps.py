# SPDX-License-Identifier: GPL-3.0-or-later
"""Taps from MIDI: with "Taps from MIDI" on, note-ons and a foot switch's
presses at the JACK MIDI port "Tempivo:tap in" tap, timed by their frames; a
flood of SysEx, stray data and clocks leaves the window answering and the
tempo as it was (and, with "Follow MIDI clock" on, the metronome's within
50-200); with no JACK server the item goes back off. The real binary
in a real X server, a JACK dummy server, and midisend.c placing its events on
exact frames. Quitting with the item on closes the port. Runs under `unshare -m`, for a /dev/shm of its own (JACK's
registry of servers, which a server that dies keeps a place in)."""

import os
import re
import subprocess
import time
import unittest

import harness

MIDISEND = os.environ.get("TEMPIVO_MIDISEND")
BPM_HINT = "測定されたBPM値を表示します"
TAPS_FROM_MIDI = ("Down",) * harness.downs_to("Taps from MIDI") + ("Return",)
FOLLOW_MIDI_CLOCK = ("Down",) * harness.downs_to("Follow MIDI clock") + ("Return",)
VALUE_OFF = "設定されたメトロノーム値を表示します"
PORT = "Tempivo:tap in"
SERVER = "tempivo-miditaps"
# The taps' ticks are whole milliseconds: 0.05 BPM over eight taps at 120 is
# 1.5 ms on the first-to-last span.
TOLERANCE = 0.05


def bpm(text):
    m = re.match(r"^(\d+\.\d{3}) BPM$", text or "")
    return float(m.group(1)) if m else None


def private_shm():
    """A /dev/shm of our own, in the mount namespace `unshare -m` gave us."""
    if os.readlink("/proc/self/ns/mnt") == os.readlink(f"/proc/{os.getppid()}/ns/mnt"):
        raise unittest.SkipTest("not in a private mount namespace (run under unshare -m)")
    with open("/proc/self/mounts") as mounts:
        if "tempivo-midi /dev/shm " in mounts.read():
            return
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tempivo-midi", "/dev/shm"],
                   check=True)


class MidiTaps(harness.TestCase):

    @classmethod
    def setUpClass(cls):
        if not MIDISEND or not os.access(MIDISEND, os.X_OK):
            raise unittest.SkipTest("TEMPIVO_MIDISEND does not name midisend")
        private_shm()
        super().setUpClass()
        cls.services.env["JACK_DEFAULT_SERVER"] = SERVER

    def jackd(self):
        # At real-time priority, as desktops run JACK (its clients' process
        # threads too): the frames' times are the cycles' wake-ups.
        proc = subprocess.Popen(["jackd", "-n", SERVER, "-R", "-P", "70", "-d", "dummy", "-r",
                                 "48000", "-p", "256"], env=self.services.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, proc)
        harness.wait_until(lambda: subprocess.run(
            ["jack_wait", "-c"], env=self.services.env, capture_output=True,
            text=True).stdout.startswith("running"), what="the JACK server")
        return proc

    def ports(self):
        return subprocess.run(["jack_lsp"], env=self.services.env, capture_output=True,
                              text=True).stdout.splitlines()

    def send(self, *args):
        subprocess.run([MIDISEND, PORT, *args], env=self.services.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL)

    def switch(self, app, item=TAPS_FROM_MIDI):
        self.services.xdotool("windowactivate", "--sync", app.window())
        app.key("Menu")
        app.wait_menu()
        app.key(*item)
        app.wait_menu(shown=False)

    def reset(self, app, a11y):
        app.click(88 + 20, 19 + 10)
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Space Key to Start", what="reset")

    def test_note_ons_and_a_foot_switch_tap_on_their_frames(self):
        self.jackd()
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.switch(app)
        harness.wait_until(lambda: PORT in self.ports(), what="the port")
        for load in ("idle", "four busy loops per core"):
            for kind in ("taps", "pedal"):
                with self.subTest(load=load, kind=kind):
                    busy = harness.BusyLoops(4 * os.cpu_count()) if load != "idle" else None
                    try:
                        self.send(kind, "8", "500")
                        time.sleep(0.3)
                    finally:
                        if busy:
                            busy.stop()
                    shown = a11y.name_of(BPM_HINT)
                    self.reset(app, a11y)
                    self.assertIsNotNone(bpm(shown), shown)
                    self.assertAlmostEqual(bpm(shown), 120.0, delta=TOLERANCE)
        self.switch(app)  # off: the port goes
        harness.wait_until(lambda: PORT not in self.ports(), what="the port closed")

    def test_a_flood_leaves_the_window_answering_and_the_tempo_as_it_was(self):
        self.jackd()
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.switch(app)
        harness.wait_until(lambda: PORT in self.ports(), what="the port")
        self.send("taps", "8", "500")
        time.sleep(0.3)
        before = a11y.name_of(BPM_HINT)
        self.assertAlmostEqual(bpm(before), 120.0, delta=TOLERANCE)
        # The clock followed too: 10,000 clocks a second fold into the tempo's range.
        self.switch(app, FOLLOW_MIDI_CLOCK)
        watch = harness.PingWatch(self.services, app.window())
        try:
            self.send("flood", "3", "-")
        finally:
            longest = watch.stop()
        self.assertLess(longest, 200, "the window stopped answering during the flood")
        self.assertEqual(a11y.name_of(BPM_HINT), before)
        tempo = int(a11y.name_of(VALUE_OFF))
        self.assertTrue(50 <= tempo <= 200 and tempo != 120, tempo)
        # Quit with the item on: the port is closed on the way out.
        app.click(176 + 20, 10)
        self.assertEqual(app.wait_exit(), 0)
        self.assertNotIn(PORT, self.ports())

    def test_without_a_server_the_item_goes_back_off(self):
        app = self.start()
        app.wait_managed()
        self.switch(app)  # no server: back off
        self.jackd()
        time.sleep(0.5)
        self.assertNotIn(PORT, self.ports())
        # Off, so the next press switches it on, now that a server runs.
        self.switch(app)
        harness.wait_until(lambda: PORT in self.ports(), what="the port")


if __name__ == "__main__":
    unittest.main()
