# SPDX-License-Identifier: GPL-3.0-or-later
"""Sharing the tempo with Link, against a real LinkHut, in a private network
namespace (run under `unshare -n`; tests/e2e/CMakeLists.txt does): with Link
off the program opens no socket; on, LinkHut sees it as a peer, a tempo change
in LinkHut reaches the tempo shown within a beat, and the tapped tempo becomes
LinkHut's to a hundredth of a BPM; off again, its sockets are closed."""

import time
import unittest

import harness
import linkpeer

STRIP_CLICK = (86, 50)
VALUE_OFF = "設定されたメトロノーム値を表示します"
TAPPED = "測定されたBPM値を表示します"


class Link(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        if not linkpeer.private_network():
            raise unittest.SkipTest("needs a private network namespace (unshare -n)")
        linkpeer.set_up_network()
        super().setUpClass()
        cls.hut = linkpeer.LinkHut(cls.services.tmp)
        try:
            cls.hut.enable()
        except BaseException:
            cls.hut.stop()
            cls.services.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.hut.stop()
        super().tearDownClass()

    def menu(self, app, *keys):
        """Opens the menu on the strip and presses `keys` in it. Disabled items are
        passed over: with no taps, Down reaches the click, then Link."""
        app.click(*STRIP_CLICK, button=3)
        time.sleep(0.4)
        app.key(*keys)
        time.sleep(0.2)

    def peers(self):
        return self.hut.state()["peers"]

    def test_a_peer_only_while_on_and_the_tempo_follows_linkhut(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)
        pid = app.proc.pid

        # Off: the click on, the strip flashing, and no socket but the sound
        # server's and the X server's (Unix sockets).
        self.menu(app, "Down", "Return")
        app.click(*STRIP_CLICK)
        time.sleep(1.0)
        self.assertEqual(linkpeer.inet_sockets(pid), [])
        self.assertEqual(self.peers(), 0)

        self.menu(app, "Down", "Down", "Return")
        joined = time.monotonic()
        harness.wait_until(lambda: self.peers() == 1, timeout=5, what="LinkHut to see a peer")
        self.assertLessEqual(time.monotonic() - joined, 2.0)
        self.assertNotEqual(linkpeer.inet_sockets(pid), [])

        # Within one beat of the new tempo (496 ms at 121).
        value = a11y.find(description="メトロノームを停止させます")
        for key, want in (("e", "121"), ("w", "120"), ("w", "119")):
            time.sleep(0.3)  # LinkHut takes one key per turn of its audio engine
            changed = time.monotonic()
            self.hut.keys(key)
            harness.wait_until(lambda: value.name == want, timeout=5, interval=0.005,
                               what=f"the tempo shown to become {want}")
            self.assertLessEqual(time.monotonic() - changed, 60 / int(want), want)

        self.menu(app, "Down", "Down", "Return")
        harness.wait_until(lambda: linkpeer.inet_sockets(pid) == [], timeout=5,
                           what="Link's sockets to close")
        harness.wait_until(lambda: self.peers() == 0, timeout=10, what="LinkHut to lose the peer")
        self.assertEqual(value.name, "119")  # the metronome keeps the last tempo

    def test_the_tapped_tempo_becomes_linkhuts(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        tapped = a11y.find(description=TAPPED)
        value = a11y.find(description=VALUE_OFF)
        self.menu(app, "Down", "Down", "Return")  # no taps yet: the click, then Link
        harness.wait_until(lambda: self.peers() == 1, timeout=5, what="LinkHut to see a peer")

        self.services.xdotool("key", "--delay", "430", "space", "space", "space", "space", "space")
        shown = harness.wait_until(lambda: tapped.name if "BPM" in tapped.name else None,
                                   what="a tapped tempo")
        bpm = float(shown.split()[0])
        self.menu(app, "Down", "Down", "Return")  # the click, then the tapped tempo
        harness.wait_until(lambda: abs(self.hut.state()["tempo"] - bpm) <= 0.01, timeout=5,
                           what=f"LinkHut's tempo to become {bpm}")
        self.assertEqual(value.name, str(round(bpm)))
