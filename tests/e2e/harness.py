# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real tempivo binary in a real X server with a window manager, a
session bus, the accessibility bus and (on request) a private sound server.

Every service is started here and stopped here, by its own PID, in reverse
order. Run under Debian's /usr/bin/python3 (pyatspi comes from Debian).
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import desktops

BINARY = os.environ.get("TEMPIVO_BINARY", "")
PINGWATCH = os.environ.get("TEMPIVO_PINGWATCH", "")


def _version():
    """The product version's first two numbers, from the one place it is kept."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                        "version.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("ProductVersion="):
                return ".".join(line.split("=", 1)[1].strip().split(".")[:2])
    raise RuntimeError("resources/version.txt names no ProductVersion")


# The application title and window caption, "Tempivo v" and the version.
TITLE = "Tempivo v" + _version()
WINDOW_NAME = "^" + re.escape(TITLE)


def wait_until(predicate, timeout=10.0, interval=0.02, what="condition"):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def stop_process(proc):
    """Ends a process started here, by its PID: politely, then for sure."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Services:
    """Xvfb, a session bus, the accessibility bus, a window manager (openbox, another
    desktop of desktops.py, or none: desktop=None or window_manager=False), and
    optionally PulseAudio. A Wayland desktop brings its own XWayland instead of Xvfb."""

    def __init__(self, sound=False, window_manager=True, desktop="openbox", screen=(1280, 800)):
        self.screen = screen  # Xvfb's, in device pixels
        self.procs = []  # (name, Popen), stopped in reverse order
        self.extra_bus_pids = []
        self.held = []  # pipes a session's helper waits on (desktops.py)
        self.tmp = tempfile.mkdtemp(prefix="tempivo-e2e-")
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER", "PULSE_SERVER",
                    "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                    "XDG_SESSION_TYPE", "XAUTHORITY", "DISPLAY"):
            self.env.pop(var, None)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "run")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env["HOME"] = os.path.join(self.tmp, "home")
        os.makedirs(self.env["HOME"])
        self.desktop = desktop if window_manager else None
        try:
            wayland = self.desktop is not None and desktops.is_wayland(self.desktop)
            if not wayland:
                self._start_x()
            self._start_bus()
            if self.desktop is not None:
                desktops.start(self, self.desktop)
            self._start_accessibility_bus()
            if sound:
                self._start_pulseaudio()
        except BaseException:
            self.stop()
            raise

    # --- services -------------------------------------------------------
    def _spawn(self, name, argv, env=None, **kwargs):
        """Starts a service, stopped with the others by stop()."""
        proc = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL, **kwargs)
        self.procs.append((name, proc))
        return proc

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
                             "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def _start_bus(self):
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], env=self.env, capture_output=True, text=True,
                             check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.bus_pid = int(out[1])

    def _start_accessibility_bus(self):
        self._spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher",
                                            "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["NO_AT_BRIDGE"] = "0"

    def _start_pulseaudio(self):
        socket_path = self.pulse_socket = os.path.join(self.tmp, "pulse.sock")
        self._spawn("pulseaudio", [
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
            # At real-time priority, as desktops run it (RealtimeKit): at normal
            # priority a busy machine starves the server itself.
            "--disallow-exit", "--disable-shm=true", "--high-priority=yes", "--realtime=yes",
            "--load=module-null-sink sink_name=t rate=48000 channels=2 norewinds=1",
            f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket_path}",
            "--load=module-always-sink"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["PULSE_SERVER"] = "unix:" + socket_path
        wait_until(lambda: self.run(["pactl", "info"]).returncode == 0, what="PulseAudio")

    def pulseaudio(self):
        """The sound server's process."""
        return next(proc for name, proc in self.procs if name == "pulseaudio")

    def kill_pulseaudio(self):
        """Ends the sound server at once, as a crash would (SIGKILL)."""
        proc = self.pulseaudio()
        proc.kill()
        proc.wait()
        self.procs.remove(("pulseaudio", proc))

    def start_pulseaudio(self):
        """A sound server again, on the same socket."""
        if os.path.exists(self.pulse_socket):
            os.unlink(self.pulse_socket)
        self._start_pulseaudio()

    def stop(self):
        for name, proc in reversed(self.procs):
            stop_process(proc)
        self.procs.clear()
        for fd in self.held:
            os.close(fd)
        self.held.clear()
        for pid in [getattr(self, "bus_pid", None), *self.extra_bus_pids]:
            if pid:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        self.bus_pid = None
        self.extra_bus_pids = []
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- helpers --------------------------------------------------------
    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)], check=True).stdout

    def pixel(self, x, y, window="root"):
        """The colour of one screen pixel (or of one pixel of `window`, which also
        works on XWayland, whose root shows nothing) as (r, g, b), each 0..255."""
        out = self.run(["import", "-window", str(window), "-crop", f"1x1+{x}+{y}", "-depth", "8",
                        "txt:-"], check=True).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in m.groups())

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=True)


class BusyLoops:
    """A busy desktop: `count` shell loops that never sleep, stopped by their PIDs."""

    def __init__(self, count=4):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                       stdin=subprocess.DEVNULL) for _ in range(count)]

    def stop(self):
        for proc in self.procs:
            stop_process(proc)
        self.procs = []


class PingWatch:
    """How long the program's window leaves a _NET_WM_PING unanswered, that is
    how long its event loop cannot answer a key or a click (pingwatch.c: one row
    "<sent> <answered>" per ping, CLOCK_MONOTONIC milliseconds, into a file so
    that a long watch never blocks on a full pipe)."""

    def __init__(self, services, wid, limit=120):
        if not PINGWATCH:
            raise unittest.SkipTest("TEMPIVO_PINGWATCH does not name pingwatch")
        self.path = os.path.join(services.tmp, f"pings-{time.monotonic_ns()}.txt")
        with open(self.path, "w") as out:
            self.proc = subprocess.Popen([PINGWATCH, str(wid), str(limit * 1000)],
                                         env=services.env, stdin=subprocess.DEVNULL, stdout=out)
        self.waits = []

    def stop(self):
        """The longest wait in milliseconds since the start; a ping still
        unanswered counts until now. Every wait stays in `waits`."""
        end = time.monotonic() * 1000
        stop_process(self.proc)
        with open(self.path) as f:
            rows = [line.split() for line in f if len(line.split()) == 2]
        if not any(answered != "-" for _, answered in rows):
            raise AssertionError(f"pingwatch: no ping answered ({len(rows)} sent)")
        self.waits = [(end if answered == "-" else float(answered)) - float(sent)
                      for sent, answered in rows]
        return max(self.waits)


class App:
    """One run of the real binary."""

    def __init__(self, services, args=(), env=None):
        self.services = services
        environment = dict(services.env)
        environment.update(env or {})
        self.stderr_path = os.path.join(services.tmp, f"stderr-{time.monotonic_ns()}.txt")
        self.stderr = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([BINARY, *args], env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        self._wid = None

    def window(self, timeout=30):
        """The main window's X id, once it is mapped."""
        if self._wid is None:
            def find():
                if self.proc.poll() is not None:
                    raise AssertionError(f"tempivo exited with {self.proc.returncode}")
                # --all: xdotool otherwise matches the pid OR the name.
                out = self.services.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                         str(self.proc.pid), "--name", WINDOW_NAME]).stdout
                ids = out.split()
                return int(ids[0]) if ids else None
            try:
                self._wid = wait_until(find, timeout=timeout, what="the main window")
            except AssertionError:
                windows = self.services.run(["xdotool", "search", "--pid", str(self.proc.pid),
                                             "--name", "."]).stdout.split()
                names = [self.services.run(["xdotool", "getwindowname", w]).stdout.strip()
                         for w in windows]
                with open(self.stderr_path) as err:
                    raise AssertionError(f"no main window; windows of the program: {names}; "
                                         f"stderr: {err.read()[-2000:]}")
        return self._wid

    def wait_managed(self, timeout=30):
        """Waits until the window manager has framed the window and made it active,
        so that its key bindings and the keyboard reach the window."""
        wid = self.window()

        def managed():
            extents = self.prop("_NET_FRAME_EXTENTS")
            active = self.services.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout
            return "=" in extents and f"{wid:#x}" in active
        wait_until(managed, timeout=timeout, what="the window manager to take the window")
        return wid

    def prop(self, name):
        return self.services.run(["xprop", "-id", str(self.window()), name]).stdout.strip()

    def text_prop(self, name):
        """A string property of the main window, decoded."""
        out = self.services.run(["xprop", "-id", str(self.window()), "-notype", name]).stdout
        m = re.search(r'= "(.*)"$', out.strip())
        return m.group(1).encode("latin-1", "backslashreplace").decode("unicode_escape").encode(
            "latin-1").decode("utf-8") if m else None

    def geometry(self):
        """Client (x, y, w, h) in root coordinates and the frame extents (l, r, t, b)."""
        out = self.services.run(["xwininfo", "-id", str(self.window())]).stdout
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        client = (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
                  get("Height"))
        extents = self.prop("_NET_FRAME_EXTENTS")
        nums = [int(n) for n in re.findall(r"\d+", extents.split("=")[-1])] if "=" in extents else [0] * 4
        return client, tuple(nums)

    def wait_centred(self, size, screen=(1280, 800), timeout=5, slack=0):
        """Waits until the client has `size` (give or take `slack`) and its outer frame
        sits in the middle of the screen (device pixels throughout); returns where it is."""
        state = {}

        def placed():
            (x, y, w, h), (left, right, top, bottom) = self.geometry()
            outer = (w + left + right, h + top + bottom)
            want = ((screen[0] - outer[0]) // 2, (screen[1] - outer[1]) // 2)
            state.update(client=(w, h), frame=(x - left, y - top), want=want,
                         extents=(left, right, top, bottom))
            sized = abs(w - size[0]) <= slack and abs(h - size[1]) <= slack
            return sized and (x - left, y - top) == want and left + top > 0
        try:
            wait_until(placed, timeout=timeout)
        except AssertionError:
            raise AssertionError(f"want client {size} with its frame centred; have {state}")
        return state

    def click(self, x, y, button=1, repeat=1):
        """Clicks at client coordinates."""
        self.services.xdotool("mousemove", "--window", self.window(), x, y)
        args = ["click", "--repeat", repeat, "--delay", 80] if repeat > 1 else ["click"]
        self.services.xdotool(*args, button)

    def click_on_time(self, x, y):
        """A left click at client coordinates that reaches the X server when it
        is asked for, busy machine or not: one xdotool at real-time priority
        (where allowed), not two at the mercy of the scheduler."""
        argv = ["xdotool", "mousemove", "--window", str(self.window()), str(x), str(y),
                "click", "1"]
        if subprocess.run(["chrt", "-f", "20", "true"], capture_output=True).returncode == 0:
            argv = ["chrt", "-f", "20", *argv]
        self.services.run(argv, check=True)

    def key(self, *keys):
        self.services.xdotool("key", "--delay", 30, *keys)

    def wait_menu(self, shown=True):
        """Waits until a menu shows (a visible window of the program's besides
        the main one), or with `shown` False until none does."""
        main = self.window()

        def menu_open():
            out = self.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                     str(self.proc.pid)]).stdout
            return any(int(w) != main for w in out.split()) == shown
        wait_until(menu_open, what="the menu" if shown else "the menu to close")

    def open_menu(self, x, y):
        """Right-clicks at client coordinates and waits until the menu shows."""
        self.click(x, y, button=3)
        self.wait_menu()

    def main_thread_ended(self):
        """The program has ended its main thread (it may still wait for the
        system to end its other threads), or has ended altogether."""
        try:
            with open(f"/proc/{self.proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except OSError:
            return True

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self.stderr.close()

    def stop(self):
        stop_process(self.proc)
        self.stderr.close()


class Accessible:
    """Reads the program's widgets as assistive technology does (AT-SPI)."""

    def __init__(self, services, app):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = services.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = services.env["DISPLAY"]
        import pyatspi  # imported late: it connects to the bus named above
        self.pyatspi = pyatspi
        self.pid = app.proc.pid

    def _app_root(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == self.pid:
                    return child
            except Exception:
                continue
        return None

    def _walk(self, node):
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from self._walk(child)

    def find(self, description=None, name=None, timeout=10):
        """The first widget with this description (tooltip) or name."""
        def look():
            root = self._app_root()
            if root is None:
                return None
            for node in self._walk(root):
                if description is not None and node.description == description:
                    return node
                if name is not None and node.name == name:
                    return node
            return None
        return wait_until(look, timeout=timeout, what=f"widget {description or name!r}")

    def name_of(self, description):
        return self.find(description=description).name

    def press(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click"):
                action.doAction(i)
                return
        raise AssertionError(f"{node.name!r} has no press action")


class MenuReader:
    """A popup menu's items as a screen reader meets them: Qt leaves popup menus
    out of the application's accessible tree, so their items are met through
    focus events. A focused item's parent is the menu, and its children are
    every item, disabled ones too; they are read as the focus arrives, while
    the menu is open."""

    def __init__(self, a11y):
        from gi.repository import GLib
        self.gone = GLib.GError
        self.context = GLib.MainContext.default()
        self.registry = a11y.pyatspi.Registry
        self.names = []  # every widget that took the focus, in order
        self.menu = []  # the lines of the menu the focus was last in
        self.registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1 != 1 or event.source is None:
            return
        try:
            self.names.append(event.source.name)
            menu = event.source.parent
            if menu is not None and menu.childCount > 0:
                self.menu = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
        except self.gone:
            pass  # a widget that is gone by the time its event is read (a closed dialog's)

    def pump(self, seconds=0.0):
        """Handles the events that have come, for at least `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def wait_for(self, name, timeout=10):
        def seen():
            self.pump()
            return name in self.names
        wait_until(seen, timeout=timeout, what=f"focus on {name!r}")

    def close(self):
        self.registry.deregisterEventListener(self._on_focus, "object:state-changed:focused")


# The right-click menu's lines that the arrow keys stop on (greyed ones too),
# from the top, with no file open, Link off and nothing listened to; a file
# open adds its tempo line after the taps' line. The walks of the tests count
# their Down presses from here, so an item added anywhere moves them all.
MENU_LINES = ["Click on each beat", "Metronome at tapped tempo", "Copy tempo", "Taps",
              "Metronome at file tempo", "Metronome on", "Tempo up", "Tempo down",
              "Share tempo with Link", "Beats per bar", "Repeat without a gap",
              "Listen to the desktop's sound", "Listen to the microphone",
              "Metronome at heard tempo", "Subdivision", "Count in one bar", "Speed trainer…",
              "Click volume", "Click sound", "Start again after a pause", "Tap from anywhere",
              "Taps from MIDI", "Send MIDI clock", "Follow MIDI clock"]


def downs_to(item, file_open=False):
    """The Down presses from a freshly opened menu to `item`."""
    downs = MENU_LINES.index(item) + 1
    return downs + 1 if file_open and downs > MENU_LINES.index("Taps") + 1 else downs


# The menu's file line while the file's tempo is being measured.
MEASURING = "File: measuring…"


def menu_lines(app, reader):
    """The lines of the right-click menu, opened with the Menu key, read and closed."""
    app.key("Menu")
    app.wait_menu()
    app.key("Down")
    reader.pump(0.5)
    lines = reader.menu
    app.key("Escape")
    app.wait_menu(shown=False)
    reader.pump(0.2)
    return lines


class TestCase(unittest.TestCase):
    """Starts the services once per test class; each test starts its own program."""

    sound = False
    desktop = "openbox"  # or another of desktops.py, or None
    screen = (1280, 800)  # Xvfb's size in device pixels
    services = None

    @classmethod
    def setUpClass(cls):
        if not BINARY or not os.access(BINARY, os.X_OK):
            raise unittest.SkipTest("TEMPIVO_BINARY does not name the built program")
        if cls.desktop is not None and not desktops.installed(cls.desktop):
            raise unittest.SkipTest(f"{cls.desktop} is not installed")
        cls.services = Services(sound=cls.sound, desktop=cls.desktop, screen=cls.screen)

    @classmethod
    def tearDownClass(cls):
        if cls.services is not None:
            cls.services.stop()

    def start(self, *args, env=None):
        app = App(self.services, args, env)
        self.addCleanup(app.stop)
        return app
