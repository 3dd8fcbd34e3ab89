# SPDX-License-Identifier: GPL-3.0-or-later
"""Sharing the tempo with Link, against a real LinkHut, in a private network
namespace (run under `unshare -n -m`; tests/e2e/CMakeLists.txt does): with Link
off the program opens no socket; on, LinkHut sees it as a peer, a tempo change
in LinkHut reaches the tempo shown within a beat, the strip changes on the
session's beats as another peer of our own (bench's linkbeats) hears them, and
the tapped tempo becomes LinkHut's to a hundredth of a BPM; off again, its
sockets are closed. The practice items keep to the session: a count-in ends
on its bar line, and the speed trainer's steps become its tempo on its bar lines."""

import os
import statistics
import subprocess
import time
import unittest

import harness
import linkpeer
from practice import (BEATS_PER_BAR, CLICK, COUNT_IN, choose, clicks_and_flashes,
                      count_in_on_link, item, start_in_bar, start_trainer, steps_on_link)

STRIP = (86, 41)
STRIP_CLICK = (86, 50)
VALUE_OFF = "設定されたメトロノーム値を表示します"
# Down from the menu's top to "Share tempo with Link" (no file open).
LINK = ("Down",) * harness.downs_to("Share tempo with Link") + ("Return",)
TAPPED = "測定されたBPM値を表示します"


class Link(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        if not linkpeer.private_network() or not linkpeer.private_mounts():
            raise unittest.SkipTest("needs private network and mount namespaces (unshare -n -m)")
        linkpeer.set_up_network()
        super().setUpClass()
        cls.hut = linkpeer.LinkHut(cls.services.tmp)
        try:
            cls.hut.enable()
        except BaseException:
            cls.hut.stop()
            cls.services.stop()
            raise

    def setUp(self):
        super().setUp()
        # Peers of an earlier test that ended without saying goodbye (our own
        # linkbeats) are counted until Link's time to live runs out.
        harness.wait_until(lambda: self.peers() == 0, timeout=20, what="LinkHut alone")

    @classmethod
    def tearDownClass(cls):
        cls.hut.stop()
        super().tearDownClass()

    def menu(self, app, *keys):
        """Opens the menu on the strip and presses `keys` in it. The arrow keys stop
        on greyed lines too, so the steps to an item are always the same (LINK)."""
        app.open_menu(*STRIP_CLICK)
        app.key(*keys)
        time.sleep(0.2)

    def peers(self):
        return self.hut.state()["peers"]

    def programs(self, *names):
        """The helper programs named by TEMPIVO_<NAME>, or the test skipped."""
        paths = [os.environ.get(f"TEMPIVO_{name}", "") for name in names]
        if not all(os.access(path, os.X_OK) for path in paths):
            self.skipTest(" and ".join(f"TEMPIVO_{name}" for name in names) + " name no programs")
        return paths

    def join(self, app):
        self.menu(app, *LINK)
        harness.wait_until(lambda: self.peers() == 1, timeout=5, what="LinkHut to see a peer")

    def test_a_count_in_ends_on_the_sessions_bar_line(self):
        """Three to a bar, the strip started just after a bar's second beat: the
        session's beats count in a whole bar at least (its third beat, then
        three more) and the strip starts on the session's bar line after them.
        Counting in only up to the next bar line sounds one click; a count-in
        of its own length, off the session's bars, starts the strip on a
        second beat."""
        clickrec, pixelwatch, linkbeats = self.programs("CLICKREC", "PIXELWATCH", "LINKBEATS")
        app = self.start()
        app.wait_managed()
        choose(app, BEATS_PER_BAR, 3)
        item(app, COUNT_IN)
        item(app, CLICK)
        harness.wait_until(lambda: "Metronome click" in self.services.run(
            ["pactl", "list", "sink-inputs"]).stdout, what="the click's stream")
        self.join(app)
        peer = linkpeer.LinkBeats(linkbeats, 9, 3, self.services.env)
        self.addCleanup(peer.stop)
        clicks, flashes = clicks_and_flashes(
            app, clickrec, pixelwatch, 7,
            lambda: start_in_bar(peer, 1.2, lambda: app.click_on_time(*STRIP_CLICK)))
        self.assertTrue(flashes, "the strip never changed")
        # Four, or three when a loaded machine delays the start past the third
        # beat; never less than a bar, nor two. How soon the strip shows its
        # beats is test_the_strip_changes_on_the_sessions_beats' to judge:
        # load 12 to 19 has held the first paint back by up to 287 ms.
        counted, place, _ = count_in_on_link(peer, clicks, flashes)
        self.assertEqual(place, 0, (counted, flashes[:3], peer.beats()))
        self.assertIn(len(counted), (3, 4, 5), (counted, flashes[:3], peer.beats()))

    def test_the_speed_trainers_steps_become_the_sessions_tempo(self):
        """96 to 108 by 4 every bar of four: the session takes 96 as the trainer
        starts, then each step on its bar line, as another peer hears it: every
        interval between the session's beats is the period of its bar's tempo.
        A step kept to the strip alone leaves the session's beats at 96 (and the
        session's tempo then stops the trainer); one off the bar line moves
        where the intervals change."""
        (linkbeats,) = self.programs("LINKBEATS")
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        value = a11y.find(description=VALUE_OFF)
        choose(app, BEATS_PER_BAR, 4)
        self.join(app)
        plan = [96, 100, 104, 108]
        seconds = sum(4 * 60 / bpm for bpm in plan) + 6
        peer = linkpeer.LinkBeats(linkbeats, seconds, 4, self.services.env)
        self.addCleanup(peer.stop)
        harness.wait_until(peer.beats, timeout=5, what="our peer in the session")
        start_trainer(app, 96, 4, 1, 108, link=True)
        peer.wait(seconds + 30)
        self.assertEqual([round(bpm, 3) for _, bpm in peer.tempos()][-len(plan):], plan,
                         peer.tempos())
        self.assertLess(abs(self.hut.state()["tempo"] - 108), 0.01, self.hut.state())
        self.assertEqual(value.name, "108")
        steps, place = steps_on_link(peer.beats(), plan, 1, 4)
        self.assertEqual(place, 0, peer.beats())  # 100 from a bar line
        self.assertGreaterEqual(len(steps), 16, steps)
        wrong = [(k, round(i, 2), round(w, 2)) for k, (i, w) in enumerate(steps) if abs(i - w) > 4]
        self.assertFalse(wrong, (wrong, steps))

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

        self.menu(app, *LINK)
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

        self.menu(app, *LINK)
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
        self.menu(app, *LINK)
        harness.wait_until(lambda: self.peers() == 1, timeout=5, what="LinkHut to see a peer")

        self.services.xdotool("key", "--delay", "430", "space", "space", "space", "space", "space")
        shown = harness.wait_until(lambda: tapped.name if "BPM" in tapped.name else None,
                                   what="a tapped tempo")
        bpm = float(shown.split()[0])
        self.menu(app, "Down", "Down", "Return")  # the click, then the tapped tempo
        harness.wait_until(lambda: abs(self.hut.state()["tempo"] - bpm) <= 0.01, timeout=5,
                           what=f"LinkHut's tempo to become {bpm}")
        self.assertEqual(value.name, str(round(bpm)))

    def test_the_strip_changes_on_the_sessions_beats(self):
        """The strip's timer runs 5 ms ahead of each session beat so that the strip
        shows on it; a beat taken from the wrong clock, or not followed at all,
        falls anywhere in the beat."""
        linkbeats = os.environ.get("TEMPIVO_LINKBEATS", "")
        pixelwatch = os.environ.get("TEMPIVO_PIXELWATCH", "")
        if not os.access(linkbeats, os.X_OK) or not os.access(pixelwatch, os.X_OK):
            self.skipTest("TEMPIVO_LINKBEATS and TEMPIVO_PIXELWATCH name no programs")
        app = self.start()
        app.wait_managed()
        self.menu(app, *LINK)
        harness.wait_until(lambda: self.peers() == 1, timeout=5, what="LinkHut to see a peer")
        app.click(*STRIP_CLICK)
        (x, y, _, _), _ = app.geometry()
        seconds = 8
        beats = subprocess.Popen([linkbeats, str(seconds)], stdout=subprocess.PIPE, text=True,
                                 env=self.services.env)
        watch = subprocess.Popen([pixelwatch, str(x + STRIP[0]), str(y + STRIP[1]),
                                  str(seconds * 1000), "abs"], stdout=subprocess.PIPE, text=True,
                                 env=self.services.env)
        lines = beats.communicate(timeout=60)[0].splitlines()
        changes = [float(line.split()[0]) for line in watch.communicate(timeout=60)[0].splitlines()[1:]]
        joined = next(i for i, line in enumerate(lines)
                      if line.startswith("peers") and int(line.split()[2]) > 0)
        session = [float(line.split()[1]) for line in lines[joined:] if line.startswith("beat")]
        self.assertGreaterEqual(len(session), 10, lines)
        span = [c for c in changes if session[0] - 250 < c < session[-1] + 250]
        self.assertLessEqual(abs(len(span) - len(session)), 1, (span, session))
        apart = [abs(c - min(session, key=lambda b: abs(b - c))) for c in span]
        self.assertLess(statistics.median(apart), 10, apart)
