# SPDX-License-Identifier: GPL-3.0-or-later
"""The global tap key: with "Tap from anywhere" on, Ctrl+Alt+Space taps while
another program's window (an xterm) has the keyboard; off, the key reaches that
window again. The real binary in a real X server under openbox."""

import ctypes
import os
import re
import shutil
import subprocess
import threading
import time

import harness

BPM_HINT = "測定されたBPM値を表示します"
# Down from the menu's top to "Tap from anywhere" (no file open, Link off).
TAP_FROM_ANYWHERE = ("Down",) * harness.downs_to("Tap from anywhere") + ("Return",)
# The tap's tick is the key event's time at the X server, to the millisecond:
# 0.05 BPM over eight taps at 120 is 1.5 ms on the first-to-last span.
TOLERANCE = 0.05


def bpm(text):
    m = re.match(r"^(\d+\.\d{3}) BPM$", text or "")
    return float(m.group(1)) if m else None


class KeyPresser:
    """Presses Ctrl+Alt+Space through XTEST on the deadlines it is given, from
    one connection (no process started per press), at real-time priority where
    allowed, so that the presses reach the server on time on a busy machine."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("no X display for XTEST")
        self.codes = [self.x.XKeysymToKeycode(self.dpy, sym)
                      for sym in (0xffe3, 0xffe9, 0x20)]  # Control_L, Alt_L, space

    def press_at(self, deadlines):
        for deadline in deadlines:
            time.sleep(max(0.0, deadline - time.monotonic()))
            for code in self.codes:
                self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            for code in reversed(self.codes):
                self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            self.x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def press_on_time(presser, deadlines):
    """Presses on the deadlines from a thread of its own at real-time priority
    where the system allows it (Linux sets a thread's own policy)."""
    def run():
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
        except (PermissionError, OSError):
            pass
        presser.press_at(deadlines)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()


def switch(services, app, closed=True):
    """Turns "Tap from anywhere" on or off from the menu, by the keyboard, and
    waits until the menu (and, with `closed`, every other window) is gone."""
    services.xdotool("windowactivate", "--sync", app.window())
    app.key("Menu")
    app.wait_menu()
    app.key(*TAP_FROM_ANYWHERE)
    if closed:
        app.wait_menu(shown=False)


class GlobalTap(harness.TestCase):

    def xterm(self):
        """An xterm that has the keyboard, writing what it is typed into a file:
        (its window, the file)."""
        typed = os.path.join(self.services.tmp, f"typed-{time.monotonic_ns()}.txt")
        proc = subprocess.Popen(["xterm", "-e", "sh", "-c", f"stty raw -echo; cat > {typed}"],
                                env=self.services.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, proc)
        window = harness.wait_until(lambda: self.services.run(
            ["xdotool", "search", "--all", "--pid", str(proc.pid), "--onlyvisible", "--name",
             "."]).stdout.split(), timeout=20, what="the xterm's window")[0]
        self.focus(window)
        harness.wait_until(lambda: os.path.exists(typed), what="the xterm's shell")
        return window, typed

    def focus(self, window):
        self.services.xdotool("windowactivate", "--sync", window)

    def switch(self, app, closed=True):
        switch(self.services, app, closed)

    def test_ctrl_alt_space_taps_from_another_window_until_switched_off(self):
        if not shutil.which("xterm"):
            self.skipTest("xterm is not installed")
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.switch(app)  # on
        xterm, typed = self.xterm()
        presser = KeyPresser(self.services.env["DISPLAY"])
        self.addCleanup(presser.close)
        # The X server stamps each key with its time as it takes it in: at
        # real-time priority where allowed, as the input thread of a desktop's
        # server runs, so that the stamps are the presses' own on a busy machine.
        xvfb = next(proc for name, proc in self.services.procs if name == "Xvfb")
        try:
            os.sched_setscheduler(xvfb.pid, os.SCHED_FIFO, os.sched_param(10))
        except (PermissionError, OSError):
            pass
        for load in ("idle", "four busy loops per core"):
            with self.subTest(load=load):
                self.focus(xterm)
                busy = harness.BusyLoops(4 * os.cpu_count()) if load != "idle" else None
                try:
                    # Mid-millisecond, so that the stamps' whole milliseconds
                    # (the tick count's too) do not round the span by up to 2 ms.
                    start = (time.monotonic_ns() // 1000000 + 200) / 1000 + 0.0004
                    press_on_time(presser, [start + 0.5 * i for i in range(8)])
                    time.sleep(0.3)
                finally:
                    if busy:
                        busy.stop()
                shown = a11y.name_of(BPM_HINT)
                self.focus(app.window())
                app.click(88 + 20, 19 + 10)  # Reset, for the next round
                harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Space Key to Start",
                                   what="reset")
                self.assertIsNotNone(bpm(shown), shown)
                self.assertAlmostEqual(bpm(shown), 120.0, delta=TOLERANCE)
        with open(typed, "rb") as f:
            self.assertEqual(f.read(), b"", "the key reached the xterm while grabbed")

        self.switch(app)  # off
        self.focus(xterm)
        presser.press_at([time.monotonic()])
        harness.wait_until(lambda: os.path.getsize(typed) > 0, what="the key typed in the xterm")
        time.sleep(0.3)
        self.assertEqual(a11y.name_of(BPM_HINT), "Space Key to Start")

    def test_a_key_another_program_holds_is_said(self):
        holder = KeyPresser(self.services.env["DISPLAY"])  # its connection holds the key
        self.addCleanup(holder.close)
        holder.x.XDefaultRootWindow.restype = ctypes.c_ulong
        holder.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        holder.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        holder.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        root = holder.x.XDefaultRootWindow(holder.dpy)
        holder.x.XGrabKey(holder.dpy, holder.codes[2], 4 | 8, root, 0, 1, 1)  # Ctrl+Mod1
        holder.x.XSync(holder.dpy, 0)
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.switch(app, closed=False)
        said = harness.wait_until(
            lambda: [n.name for n in a11y._walk(a11y._app_root())
                     if "Ctrl+Alt+Space is taken by another program" in (n.name or "")],
            what="the error box's text")
        self.assertIn("tempivo --tap", said[0])
        app.key("Return")
        app.wait_menu(shown=False)  # the box closed
        # The window goes on: Space in it still taps.
        self.focus(app.window())
        app.key("space")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Count Start", what="Count Start")

