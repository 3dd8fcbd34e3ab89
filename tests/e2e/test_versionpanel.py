# SPDX-License-Identifier: GPL-3.0-or-later
"""The version panel in the real program under openbox: it opens and closes at the
panel's and the compact size, the outer frame centred each time, even after the
window was dragged away, and the window comes back active and on top."""

import os
import re

import harness

VERSION_BUTTON = (176 + 20, 19 + 10)
CLOSE_BUTTON = (210 + 22, 90 + 11)
BPM_HINT = "測定されたBPM値を表示します"
CLOSE_HINT = "バージョン表示を閉じます"


class VersionPanel(harness.TestCase):

    def drag_by(self, app, dx, dy):
        """Drags the window by its title bar, as a user does, and waits until it has moved."""
        (x, y, w, _), (_, _, top, _) = app.geometry()
        grab = (x + w // 2, y - top // 2)
        self.services.xdotool("mousemove", *grab)
        self.services.xdotool("mousedown", 1)
        for step in range(1, 6):
            self.services.xdotool("mousemove", grab[0] + dx * step // 5, grab[1] + dy * step // 5)
        self.services.xdotool("mouseup", 1)
        harness.wait_until(lambda: app.geometry()[0][:2] == (x + dx, y + dy), timeout=5,
                           what=f"the window dragged by {dx},{dy}")

    def assert_active_and_on_top(self, app):
        self.assertEqual(self.active(), app.window())
        self.assertIn("_NET_WM_STATE_ABOVE", app.prop("_NET_WM_STATE"))

    def test_opens_and_closes_centred_after_being_dragged_away(self):
        app = self.start()
        app.window()
        app.wait_centred((220, 61))
        a11y = harness.Accessible(self.services, app)

        self.drag_by(app, -480, -320)
        app.click(*VERSION_BUTTON)
        shown = app.wait_centred((262, 121))
        self.assert_active_and_on_top(app)
        hints = self.services.run(["xprop", "-id", str(app.window()), "WM_NORMAL_HINTS"]).stdout
        self.assertIn("program specified minimum size: 262 by 121", hints)
        self.assertIn("program specified maximum size: 262 by 121", hints)

        # The panel covers the client area: black around the logo and the label,
        # the logo drawn unscaled at 1,1 (its accented first beat is amber).
        (x, y, _, _), _ = app.geometry()
        r, g, b = self.services.pixel(x + 150, y + 100)
        self.assertLess(max(r, g, b), 16, "black panel beside the label")
        r, g, b = self.services.pixel(x + 1 + 92, y + 1 + 69)
        self.assertTrue(r > 200 and 120 < g < 190 and b < 80, f"amber beat mark, got {(r, g, b)}")
        shot = os.environ.get("TEMPIVO_SCREENSHOT")
        if shot:
            self.services.screenshot(shot)

        # The tap meter beneath goes on measuring.
        app.key("space")
        self.assertEqual(a11y.find(description=CLOSE_HINT).name, "Close")

        self.drag_by(app, 300, 250)
        app.click(*CLOSE_BUTTON)
        closed = app.wait_centred((220, 61))
        self.assert_active_and_on_top(app)
        self.assertNotEqual(shown["frame"], closed["frame"])
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Count Start",
                           what="the tap made while the panel was shown")

        # Open and close once more without moving: the same places again.
        app.click(*VERSION_BUTTON)
        self.assertEqual(app.wait_centred((262, 121))["frame"], shown["frame"])
        app.click(*CLOSE_BUTTON)
        self.assertEqual(app.wait_centred((220, 61))["frame"], closed["frame"])

    def test_comes_to_the_front_active_when_pressed_from_behind(self):
        app = self.start()
        app.window()
        app.wait_centred((220, 61))
        other = self.start()  # a second window, mapped later, takes the focus and the top
        other.window()
        harness.wait_until(lambda: self.active() == other.window(), what="the other window active")
        a11y = harness.Accessible(self.services, app)

        # Pressed through accessibility, not the mouse, so nothing but the program
        # itself brings the window forward.
        a11y.press(a11y.find(name="Version"))
        app.wait_centred((262, 121))
        harness.wait_until(lambda: self.active() == app.window(), timeout=5,
                           what="the version window active")
        harness.wait_until(lambda: self.stacking()[-1] == app.window(), timeout=5,
                           what="the version window on top")

        self.services.xdotool("windowactivate", "--sync", other.window())
        a11y.press(a11y.find(description=CLOSE_HINT))
        app.wait_centred((220, 61))
        harness.wait_until(lambda: self.active() == app.window(), timeout=5,
                           what="the compact window active")
        harness.wait_until(lambda: self.stacking()[-1] == app.window(), timeout=5,
                           what="the compact window on top")

    def test_centred_at_both_sizes_on_scaled_screens(self):
        # Desktops scale for a high-density screen by Xft.dpi or QT_SCALE_FACTOR; X11
        # then counts every size and position in device pixels.
        for case, scale, env, dpi in [("QT_SCALE_FACTOR=2", 2, {"QT_SCALE_FACTOR": "2"}, None),
                                      ("QT_SCALE_FACTOR=1.5", 1.5, {"QT_SCALE_FACTOR": "1.5"}, None),
                                      ("Xft.dpi: 192", 2, {}, "192")]:
            with self.subTest(case):
                if dpi:
                    self.set_resources(f"Xft.dpi:\t{dpi}\n")
                app = self.start(env=env)
                # Qt rounds half a device pixel either way.
                device = lambda w, h: (int(w * scale + 0.5), int(h * scale + 0.5))
                app.wait_centred(device(220, 61), slack=1)
                app.click(*device(*VERSION_BUTTON))
                app.wait_centred(device(262, 121), slack=1)
                app.click(*device(*CLOSE_BUTTON))
                app.wait_centred(device(220, 61), slack=1)
                app.stop()
                self.set_resources(None)

    def set_resources(self, text):
        """Sets the X resources programs read at start (RESOURCE_MANAGER), or removes them."""
        if text is None:
            self.services.run(["xprop", "-root", "-remove", "RESOURCE_MANAGER"], check=True)
            return
        self.services.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                           "RESOURCE_MANAGER", text], check=True)
        self.addCleanup(self.set_resources, None)

    def active(self):
        out = self.services.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout
        return int(out.split()[-1], 16)

    def stacking(self):
        """Client windows from bottom to top."""
        out = self.services.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

