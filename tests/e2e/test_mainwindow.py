# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program in a real X server under openbox: the window, the tap meter, quitting."""

import os
import re
import resource
import subprocess
import time
import unittest

import harness

BPM_HINT = "測定されたBPM値を表示します"
TEMPO = re.compile(r"^\d+\.\d{3} BPM$")


class MainWindow(harness.TestCase):

    def test_window_frame_caption_title_and_centring(self):
        app = self.start()
        app.window()
        self.assertEqual(app.text_prop("_NET_WM_NAME"), harness.TITLE)
        self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), harness.TITLE)
        self.assertIn("_NET_WM_STATE_ABOVE", app.prop("_NET_WM_STATE"))
        # Decorations: title only, no minimise/maximise/close (Motif hints); fixed size.
        self.assertIn("_MOTIF_WM_HINTS", app.prop("_MOTIF_WM_HINTS"))
        hints = app.services.run(["xprop", "-id", str(app.window()), "WM_NORMAL_HINTS"]).stdout
        self.assertIn("program specified minimum size: 220 by 61", hints)
        self.assertIn("program specified maximum size: 220 by 61", hints)

        def centred():
            (x, y, w, h), (left, right, top, bottom) = app.geometry()
            if (left, right, top, bottom) == (0, 0, 0, 0):
                return None
            outer_w, outer_h = w + left + right, h + top + bottom
            return (w, h, x - left, y - top, (1280 - outer_w) // 2, (800 - outer_h) // 2)
        w, h, frame_x, frame_y, want_x, want_y = harness.wait_until(centred, what="frame extents")
        self.assertEqual((w, h), (220, 61))
        harness.wait_until(lambda: centred()[2:4] == (want_x, want_y), timeout=5,
                           what=f"frame at {want_x},{want_y}, is at {frame_x},{frame_y}")

    def test_space_taps_other_keys_do_nothing_reset_and_quit(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.assertEqual(a11y.name_of(BPM_HINT), "Space Key to Start")
        app.key("a")
        self.assertEqual(a11y.name_of(BPM_HINT), "Space Key to Start")
        app.key("space")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Count Start", what="Count Start")
        time.sleep(0.3)
        app.key("shift+space")
        harness.wait_until(lambda: TEMPO.match(a11y.name_of(BPM_HINT)), what="a tempo")
        tempo = a11y.name_of(BPM_HINT)
        app.key("Return", "a", "ctrl+a")
        time.sleep(0.2)
        self.assertEqual(a11y.name_of(BPM_HINT), tempo)
        app.key("ctrl+space")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) != tempo, what="a new average")

        app.click(88 + 22, 19 + 10)  # Reset
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Space Key to Start", what="reset")
        # The click left the keyboard with the window.
        app.key("space")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Count Start", what="Count Start")

        app.click(176 + 20, 10)  # Quit
        self.assertEqual(app.wait_exit(), 0)

    def test_shift_space_counts_every_press_whatever_the_layout_and_release_order(self):
        # With these layouts Shift+Space types a no-break space (U+00A0), and the space
        # bar's release, once Shift is up, comes as a plain space.
        layouts = {"us, no-break space on Shift": ("us", "", "nbsp:level2"),
                   "French bépo": ("fr", "bepo", "")}
        releases = {"Shift first": ["keyup", "shift", "keyup", "space"],
                    "Space first": ["keyup", "space", "keyup", "shift"]}
        self.addCleanup(self.services.run,
                        ["setxkbmap", "-layout", "us", "-variant", "", "-option", ""])
        for layout, (name, variant, option) in layouts.items():
            # An empty -option first clears the options set before.
            self.services.run(["setxkbmap", "-layout", name, "-variant", variant, "-option", "",
                               "-option", option], check=True)
            query = self.services.run(["setxkbmap", "-query"]).stdout
            self.assertRegex(query, rf"layout: +{name}\n" + (rf"variant: +{variant}\n" * bool(variant)))
            for order, release in releases.items():
                with self.subTest(layout=layout, released=order):
                    app = self.start()
                    app.wait_managed()
                    a11y = harness.Accessible(self.services, app)
                    shown = ["Space Key to Start"]
                    # Unequal gaps: each press gives an average the last one did not.
                    for gap in (0, 0.2, 0.5, 0.3):
                        time.sleep(gap)
                        self.services.xdotool("keydown", "shift", "keydown", "space", *release)
                        shown.append(harness.wait_until(
                            lambda: (text := a11y.name_of(BPM_HINT)) != shown[-1] and text,
                            what=f"press {len(shown)} to count (shown: {shown})"))
                    self.assertEqual(shown[1], "Count Start")
                    for text in shown[2:]:
                        self.assertRegex(text, TEMPO)
                    app.stop()

    def test_tooltips_are_accessible_descriptions(self):
        app = self.start()
        app.window()
        a11y = harness.Accessible(self.services, app)
        # Named by their captions, but the arrows, whose captions say nothing.
        for name, hint in [("Open", "再生するファイルを選択します"),
                           ("Play", "選択されたファイルを再生します"),
                           ("Stop", "再生中のファイルを停止します"),
                           ("Reset", "カウンタをリセットします"),
                           ("Repeat", "リピートの設定をします"),
                           ("Version", "このソフトのバージョンを表示します"),
                           ("Quit", "Tempivoを終了します"),
                           ("120", "設定されたメトロノーム値を表示します"),
                           ("Tempo up", "メトロノーム値を加算します"),
                           ("Tempo down", "メトロノーム値を減算します"),
                           ("BPM Flash !!", "指定したBPMで点灯します")]:
            with self.subTest(name=name):
                self.assertEqual(a11y.find(name=name).description, hint)

    def test_window_threads_raised_a_little_timer_real_time_others_normal(self):
        """The UI thread and Qt's X event reader at nice -10, never real time;
        every other thread, started by the raised UI thread, at nice 0, and the
        timer's real-time (for root, directly). Where this user may not raise a thread
        (not root, no RLIMIT_NICE), RealtimeKit may, later: skipped."""
        # RLIMIT_NICE allows nice down to 20 minus its soft limit.
        if os.geteuid() != 0 and resource.getrlimit(resource.RLIMIT_NICE)[0] < 30:
            self.skipTest("this user may not raise a thread's priority here")
        app = self.start()
        app.wait_managed()
        app.click(86, 50)  # the strip starts its timer's thread

        def threads():
            found = {}
            for tid in os.listdir(f"/proc/{app.proc.pid}/task"):
                with open(f"/proc/{app.proc.pid}/task/{tid}/stat") as f:
                    stat = f.read()
                fields = stat[stat.rindex(")") + 2:].split()
                found[(stat[stat.index("(") + 1:stat.rindex(")")], tid)] = (int(fields[16]),
                                                                           int(fields[38]))
            return found if any(name == "tempivo-timer" for name, _ in found) else None
        found = harness.wait_until(threads, what="the timer's thread")
        self.assertIn("QXcbEventQueue", [name for name, _ in found])
        for (name, tid), (nice, policy) in found.items():
            with self.subTest(thread=name):
                if tid == str(app.proc.pid) or name == "QXcbEventQueue":
                    self.assertEqual((nice, policy), (-10, 0))
                else:
                    self.assertEqual(nice, 0)
                if name == "tempivo-timer" and os.geteuid() == 0:
                    self.assertEqual(policy, 1)  # SCHED_FIFO

    def test_close_request_from_window_manager_exits_0(self):
        app = self.start()
        app.wait_managed()

        def closed():
            # openbox's close binding sends WM_DELETE_WINDOW; a press that reaches the
            # window before openbox has grabbed its keys does nothing, so press again.
            app.key("alt+F4")
            return app.proc.poll() is not None or None
        harness.wait_until(closed, timeout=20, interval=0.5, what="the close request")
        self.assertEqual(app.wait_exit(), 0)


class WithoutDisplay(unittest.TestCase):

    def test_clear_one_line_error_and_nonzero_exit(self):
        if not harness.BINARY:
            self.skipTest("TEMPIVO_BINARY not set")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        run = subprocess.run([harness.BINARY], env=env, capture_output=True, text=True, timeout=20)
        self.assertNotEqual(run.returncode, 0)
        lines = run.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn("display", lines[0])


if __name__ == "__main__":
    unittest.main()
