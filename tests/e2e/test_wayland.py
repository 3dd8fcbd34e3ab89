# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program in a Wayland session: weston's headless backend with XWayland.
Where an X display answers, the window is an X11 window there (only X11 lets it
stay on top and place itself); a Wayland platform chosen by the user, or a session
without any X display, gets a Wayland client instead."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness

SOCKET = "tempivo-wayland"


class WaylandSession:
    """A session bus and weston with XWayland, both stopped by their PIDs."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="tempivo-wayland-")
        self.weston = None
        self.bus_pid = None
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS")}
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "run")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env["HOME"] = os.path.join(self.tmp, "home")
        os.makedirs(self.env["HOME"])
        try:
            out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                                  "--print-pid=1"], env=self.env, capture_output=True,
                                 text=True, check=True).stdout.split()
            self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
            self.bus_pid = int(out[1])
            log = os.path.join(self.tmp, "weston.log")
            self.weston = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--xwayland", f"--socket={SOCKET}",
                 f"--log={log}"], env=self.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def x_display():
                if self.weston.poll() is not None:
                    raise AssertionError("weston exited")
                with open(log) if os.path.exists(log) else open(os.devnull) as f:
                    m = re.search(r"xserver listening on display (:\d+)", f.read())
                return m and m.group(1)
            self.display = harness.wait_until(x_display, timeout=30, what="XWayland")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.weston is not None:
            harness.stop_process(self.weston)
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def x_windows(self, pid):
        """The names of the mapped X11 windows of process `pid` on the XWayland display."""
        env = dict(self.env, DISPLAY=self.display)
        ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                              "--name", "."], env=env, capture_output=True, text=True).stdout
        return [subprocess.run(["xdotool", "getwindowname", w], env=env, capture_output=True,
                               text=True).stdout.strip() for w in ids.split()]


class WaylandSessionStart(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not harness.BINARY or not os.access(harness.BINARY, os.X_OK):
            raise unittest.SkipTest("TEMPIVO_BINARY does not name the built program")
        if shutil.which("weston") is None:
            raise unittest.SkipTest("weston is not installed")
        cls.session = WaylandSession()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def start(self, env):
        """Starts the program with the session's environment plus `env`; None removes."""
        environment = dict(self.session.env, XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=SOCKET,
                           DISPLAY=self.session.display, WAYLAND_DEBUG="client")
        for name, value in env.items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        stderr = tempfile.TemporaryFile("w+", dir=self.session.tmp)
        proc = subprocess.Popen([harness.BINARY], env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=stderr)

        self.addCleanup(stderr.close)
        self.addCleanup(harness.stop_process, proc)
        return proc, stderr

    def test_through_xwayland_where_an_x_display_answers(self):
        proc, stderr = self.start({"WAYLAND_DEBUG": None})
        harness.wait_until(lambda: harness.TITLE in self.session.x_windows(proc.pid),
                           timeout=30, what="the window on the XWayland display")
        stderr.seek(0)
        self.assertEqual(stderr.read(), "", "nothing on stderr")

    def test_wayland_client_when_chosen_or_without_x(self):
        for case, env in [("QT_QPA_PLATFORM=wayland", {"QT_QPA_PLATFORM": "wayland"}),
                          ("no X display", {"DISPLAY": None})]:
            with self.subTest(case):
                proc, stderr = self.start(env)

                def titled():
                    stderr.seek(0)
                    return f'set_title("{harness.TITLE}")' in stderr.read() and proc.poll() is None
                harness.wait_until(titled, timeout=30, what="a Wayland toplevel with the caption")
                self.assertEqual(self.session.x_windows(proc.pid), [])


if __name__ == "__main__":
    unittest.main()
