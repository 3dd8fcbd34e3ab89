# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program on desktops other than openbox, and where a desktop has its
own ways: GNOME's late frame, window managers that force a size on the window,
the menu on a screen scaled by 2."""

import os
import subprocess
import time

import desktops
import harness

SIZE = (220, 61)


def assert_space_reaches(app):
    """The space bar, pressed on the window, changes what it shows (the tap meter)."""
    before = desktops.window_image(app)
    app.key("space")
    harness.wait_until(lambda: desktops.window_image(app) != before, timeout=5,
                       what="the window to answer the space bar")


class Gnome(harness.TestCase):
    # Mutter reparents a new window, may publish empty frame extents, and frames it
    # a few milliseconds later: a program that takes the first for the last is left
    # with its client, not its frame, in the middle of the screen. That happened on
    # about one start in thirty.
    desktop = "mutter"

    def test_centred_and_on_top_on_every_start(self):
        cover = desktops.Cover(self.services)
        self.addCleanup(cover.stop)
        failures = []
        for start in range(80):
            scale = 1 + start % 2
            size = (SIZE[0] * scale, SIZE[1] * scale)
            app = self.start(env={"QT_SCALE_FACTOR": str(scale)})
            try:
                app.window()
                app.wait_centred(size, timeout=10)
                time.sleep(0.05)  # a late move from the window manager shows by now
                app.wait_centred(size, timeout=0)
                self.assertIn("_NET_WM_STATE_ABOVE", app.prop("_NET_WM_STATE"))
                cover.activate()
                self.assertTrue(cover.below(app), "the active window came above")
            except AssertionError as e:
                failures.append(f"start {start} at scale {scale}: {e}")
            finally:
                app.stop()
        self.assertEqual(failures, [])


class MenuOnAScaledScreen(harness.TestCase):
    # At twice the size the whole menu is taller than a 800-pixel screen.
    screen = (1280, 1600)

    def test_opens_on_the_pointers_own_pixel(self):
        # Qt counts in logical pixels, two device pixels each: an odd device pixel
        # has no logical one of its own.
        app = self.start(env={"QT_SCALE_FACTOR": "2"})
        app.wait_centred((SIZE[0] * 2, SIZE[1] * 2), screen=self.screen, slack=1)
        # At twice the size the menu is taller than half the screen: near the
        # screen's top it opens below the pointer, where its corner is checked.
        (x, _, _, _), _ = app.geometry()
        self.services.xdotool("windowmove", str(app.window()), str(x), "0")
        (x, y, _, _), _ = harness.wait_until(
            lambda: app.geometry() if app.geometry()[0][1] < 100 else None, what="the window moved up")
        for case, (dx, dy) in [("odd", (63, 103)), ("even", (62, 102))]:
            with self.subTest(case):
                pointer = (x + dx, y + dy)  # on the strip, which opens no window of its own
                self.services.xdotool("mousemove", *pointer)
                self.services.xdotool("click", 3)
                menu = harness.wait_until(lambda: desktops.popup_menu(app), what="the menu")
                try:
                    self.assertEqual(desktops.top_left(self.services, menu), pointer)
                finally:
                    app.key("Escape")
                    harness.wait_until(lambda: desktops.popup_menu(app) is None, what="the menu closed")
                    time.sleep(0.5)  # Qt takes no right-click the instant a menu has closed


class SwayTiling(harness.TestCase):
    # sway ignores the size hints of a tiled window; a floating one gets its size.
    desktop = "sway"

    def sway(self, command):
        # sway knows the window some time after X has mapped it.
        harness.wait_until(lambda: self.services.run([
            "swaymsg", "-s", self.services.env["SWAYSOCK"], f'[title="^Tempivo"] {command}'])
            .returncode == 0, what=f"sway to {command}")

    def test_tiled_it_shows_its_layout_floating_it_takes_its_size_back(self):
        app = self.start()
        wid = app.window()
        harness.wait_until(lambda: desktops.placement(app)["centred"], what="the window centred")
        self.sway("floating disable")
        (_, _, w, h), _ = harness.wait_until(
            lambda: (g := app.geometry())[0][2] > 400 and g, what="the window tiled")
        form = self.services.pixel(w - 2, h - 2, window=wid)
        for what, (x, y) in [("the parked version panel's place", (100, 150)),
                             ("right of the client area", (300, 30))]:
            self.assertEqual(self.services.pixel(x, y, window=wid), form, what)
        strip = self.services.pixel(5, 45, window=wid)
        self.assertLess(max(strip), 16, "the strip, black, at the client area's place")
        assert_space_reaches(app)

        self.sway("floating enable")
        harness.wait_until(lambda: app.geometry()[0][2:] == SIZE, timeout=5,
                           what="the window floating at its size")
        self.sway("resize set 500 300")  # as the user may ask
        time.sleep(1)
        harness.wait_until(lambda: app.geometry()[0][2:] == SIZE, timeout=5,
                           what="the window back at its size")


class WestonMaximised(harness.TestCase):
    desktop = "weston"

    def test_returns_to_its_size(self):
        app = self.start()
        wid = app.window()
        # The maximised state may last only milliseconds: a spy sees it.
        states = os.path.join(self.services.tmp, "states")
        with open(states, "w") as out:
            spy = subprocess.Popen(["xprop", "-spy", "-id", str(wid), "_NET_WM_STATE"],
                                   env=self.services.env, stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, spy)

        def maximised():
            # weston takes the request only once it has made the window its own.
            self.services.run(["wmctrl", "-i", "-r", str(wid), "-b",
                               "add,maximized_vert,maximized_horz"], check=True)
            time.sleep(0.2)
            with open(states) as f:
                return "MAXIMIZED" in f.read()
        harness.wait_until(maximised, timeout=10, interval=0.3, what="weston to maximise it")
        harness.wait_until(lambda: app.geometry()[0][2:] == SIZE and
                           "MAXIMIZED" not in app.prop("_NET_WM_STATE"), timeout=5,
                           what="the window back at its size, not maximised")


if __name__ == "__main__":
    import unittest
    unittest.main()
