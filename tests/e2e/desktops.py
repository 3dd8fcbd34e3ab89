# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktops people run, started headless for the real program: X11 window
managers in Xvfb, and Wayland compositors with XWayland. harness.Services calls
start() for the one it is asked for; every process started here is added to its
list and stopped by its PID with the rest, in reverse order.

Each desktop is started as a session would start it, with what it needs and no
more: GNOME Shell gets a bus of its own standing in for the system bus, KWin on
Wayland is started through the dynamic loader (its file capability cannot be
granted inside a container), sway runs as `nobody` (it refuses to run as root).
"""

import os
import re
import shutil
import subprocess
import tempfile

import harness

# name: (package that provides it, X11 window manager or Wayland compositor, XDG_CURRENT_DESKTOP)
DESKTOPS = {
    "openbox": ("openbox", "x11", ""),
    "mutter": ("mutter", "x11", "GNOME"),
    "gnome-shell": ("gnome-shell", "x11", "GNOME"),
    "kwin": ("kwin-x11", "x11", "KDE"),
    "xfwm4": ("xfwm4", "x11", "XFCE"),
    "mutter-wayland": ("mutter", "wayland", "GNOME"),
    "kwin-wayland": ("kwin-wayland", "wayland", "KDE"),
    "weston": ("weston", "wayland", ""),
    "sway": ("sway", "wayland", "sway"),
}

SCREEN = (1280, 800)
WAYLAND_SOCKET = "tempivo-wayland"


def installed(name):
    package = DESKTOPS[name][0]
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                         text=True).stdout
    return "install ok installed" in out


def is_wayland(name):
    return DESKTOPS[name][1] == "wayland"


def start(services, name):
    """Starts desktop `name` for `services` (X11 ones on its Xvfb) and waits until it
    manages windows; sets the environment a program of that session gets."""
    if name not in DESKTOPS:
        raise ValueError(f"unknown desktop {name!r}; known: {', '.join(DESKTOPS)}")
    current = DESKTOPS[name][2]
    if current:
        services.env["XDG_CURRENT_DESKTOP"] = current
    globals()["_start_" + name.replace("-", "_")](services)


def _spawn_logged(services, name, argv, env=None):
    """Starts `argv` as one of `services`' processes, its output in NAME.log; returns
    the process and the log's path."""
    path = os.path.join(services.tmp, name + ".log")
    with open(path, "w") as log:
        proc = services._spawn(name, argv, env=env, stdout=log, stderr=subprocess.STDOUT)
    return proc, path


def _read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def _wait_for_wm(services, proc, extra=None, timeout=60):
    def ready():
        if proc.poll() is not None:
            raise AssertionError(f"the window manager exited with {proc.returncode}")
        out = services.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout
        return "window id" in out and (extra is None or extra())
    harness.wait_until(ready, timeout=timeout, what="the window manager")


# --- X11 window managers, on the Xvfb of `services` --------------------------

def _start_openbox(services):
    proc = services._spawn("openbox", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    # The theme is announced late in openbox's start-up, after the check window.
    _wait_for_wm(services, proc, lambda: "_OB_THEME(UTF8_STRING)" in services.run(
        ["xprop", "-root", "_OB_THEME"]).stdout)


def _start_mutter(services):
    proc, _ = _spawn_logged(services, "mutter", ["mutter", "--x11", "--replace", "--sm-disable"])
    _wait_for_wm(services, proc)


def _start_gnome_shell(services):
    # The shell asks the system bus for logind and more; a bus of its own answers
    # that nobody is there, which it takes in its stride.
    out = subprocess.run(["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                          "--fork", "--print-address=1", "--print-pid=1"], env=services.env,
                         capture_output=True, text=True, check=True).stdout.split()
    services.extra_bus_pids.append(int(out[1]))
    proc, log = _spawn_logged(services, "gnome-shell",
                              ["gnome-shell", "--x11", "--replace", "--sm-disable"],
                              env=dict(services.env, DBUS_SYSTEM_BUS_ADDRESS=out[0]))
    _wait_for_wm(services, proc, lambda: "GNOME Shell started" in _read(log))

    # It starts in the overview, where no window takes the keyboard: leave it, as a
    # user does before anything else.
    def overview(method, *value):
        return services.run(["dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell",
                             "/org/gnome/Shell", f"org.freedesktop.DBus.Properties.{method}",
                             "string:org.gnome.Shell", "string:OverviewActive", *value]).stdout

    def left():
        overview("Set", "variant:boolean:false")
        return "boolean false" in overview("Get")
    harness.wait_until(left, timeout=30, interval=0.5, what="GNOME Shell to leave the overview")


def _start_kwin(services):
    proc, _ = _spawn_logged(services, "kwin_x11", ["kwin_x11", "--replace"])
    # KWin announces itself before its decorations are loaded: wait for its D-Bus name.
    _wait_for_wm(services, proc, lambda: _on_session_bus(services, "org.kde.KWin"))


def _start_xfwm4(services):
    proc, _ = _spawn_logged(services, "xfwm4", ["xfwm4", "--replace", "--sm-client-disable"])
    _wait_for_wm(services, proc)


def _on_session_bus(services, name):
    out = services.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        f"string:{name}"]).stdout
    return "boolean true" in out


# --- Wayland compositors with XWayland ----------------------------------------
# A compositor starts XWayland itself; a small child it runs reports the session's
# DISPLAY (and XAUTHORITY) by writing its environment to a file. The child then
# waits on a pipe `services` holds open (Mutter ends when it ends), and ends when
# the pipe is closed: by Services.stop, or by the system when the test dies.

# Lets root's programs on the session's X display, where another user runs it (the
# server-interpreted entry "localuser:root", as `xhost +si:localuser:root` adds).
ALLOW_ROOT = """
import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
class Interpreted(ctypes.Structure):
    _fields_ = [("typelength", ctypes.c_int), ("valuelength", ctypes.c_int),
                ("type", ctypes.c_char_p), ("value", ctypes.c_char_p)]
class Host(ctypes.Structure):
    _fields_ = [("family", ctypes.c_int), ("length", ctypes.c_int), ("address", ctypes.c_void_p)]
entry = Interpreted(9, 4, b"localuser", b"root")
host = Host(5, ctypes.sizeof(entry), ctypes.cast(ctypes.pointer(entry), ctypes.c_void_p))
display = ctypes.c_void_p(x.XOpenDisplay(None))
x.XAddHost(display, ctypes.byref(host))
x.XCloseDisplay(display)
"""


def _session_child(services, directory, allow_root=False):
    report = os.path.join(directory, "session-env")
    script = os.path.join(directory, "report-session-env")
    hold = os.path.join(directory, "hold")
    os.mkfifo(hold, 0o666)
    os.chmod(hold, 0o666)
    services.held.append(os.open(hold, os.O_RDWR))
    allow = f"/usr/bin/python3 -c '{ALLOW_ROOT}'\n" if allow_root else ""
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\n{allow}env > {report}.new && mv {report}.new {report}\n"
                f"exec cat {hold} > /dev/null\n")
    os.chmod(script, 0o755)
    return script, report


def _adopt_session(services, proc, report, log_path):
    def reported():
        if proc.poll() is not None:
            raise AssertionError(f"the compositor exited with {proc.returncode}: "
                                 f"{_read(log_path)[-2000:]}")
        return os.path.exists(report)
    harness.wait_until(reported, timeout=60, what="the compositor's session")
    env = dict(line.split("=", 1) for line in _read(report).splitlines() if "=" in line)
    for var in ("DISPLAY", "XAUTHORITY"):
        if env.get(var):
            services.env[var] = env[var]
    services.env["XDG_SESSION_TYPE"] = "wayland"
    harness.wait_until(lambda: services.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
                       .returncode == 0, timeout=30, what="XWayland")


def _start_weston(services):
    log = os.path.join(services.tmp, "weston.log")
    proc = services._spawn("weston", ["weston", "--backend=headless-backend.so", "--xwayland",
                                      f"--width={SCREEN[0]}", f"--height={SCREEN[1]}",
                                      f"--socket={WAYLAND_SOCKET}", f"--log={log}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def x_display():
        if proc.poll() is not None:
            raise AssertionError("weston exited")
        m = re.search(r"xserver listening on display (:\d+)", _read(log))
        return m and m.group(1)
    services.env["DISPLAY"] = harness.wait_until(x_display, timeout=30, what="XWayland")
    services.env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
    services.env["XDG_SESSION_TYPE"] = "wayland"


def _start_mutter_wayland(services):
    child, report = _session_child(services, services.tmp)
    proc, log = _spawn_logged(services, "mutter-wayland", [
        "mutter", "--wayland", "--headless", "--sm-disable",
        f"--virtual-monitor={SCREEN[0]}x{SCREEN[1]}", f"--wayland-display={WAYLAND_SOCKET}",
        "--", child])
    services.env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
    _adopt_session(services, proc, report, log)


def _start_kwin_wayland(services):
    child, report = _session_child(services, services.tmp)
    # kwin_wayland carries a file capability a container's bounding set may lack, and
    # then cannot be executed; through the loader it runs without it. Its own Qt
    # platform plugin checks the program's name, which is then the loader's.
    loader = next(p for p in ("/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1",
                              "/lib/ld-linux-armhf.so.3") if os.path.exists(p))
    proc, log = _spawn_logged(services, "kwin_wayland", [
        loader, shutil.which("kwin_wayland"), "--virtual", "--xwayland", "--no-lockscreen",
        f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", f"--socket={WAYLAND_SOCKET}", child],
        env=dict(services.env, KWIN_FORCE_OWN_QPA="1"))
    services.env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
    _adopt_session(services, proc, report, log)


def _start_sway(services):
    # sway will not run as root: it runs as nobody, in a runtime directory of its own.
    directory = tempfile.mkdtemp(prefix="sway-", dir=services.tmp)
    os.chmod(services.tmp, 0o755)
    os.chown(directory, 65534, 65534)
    child, report = _session_child(services, directory, allow_root=True)
    config = os.path.join(directory, "config")
    with open(config, "w") as f:
        f.write(f"xwayland enable\noutput HEADLESS-1 resolution {SCREEN[0]}x{SCREEN[1]}\n"
                f"exec {child}\n")
    env = dict(services.env, XDG_RUNTIME_DIR=directory, HOME=directory, WLR_BACKENDS="headless",
               WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    proc, log = _spawn_logged(services, "sway", ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                                 "--clear-groups", "sway", "-c", config], env=env)
    _adopt_session(services, proc, report, log)
    wayland = dict(line.split("=", 1) for line in _read(report).splitlines() if "=" in line)
    services.env["WAYLAND_DISPLAY"] = os.path.join(directory, wayland.get("WAYLAND_DISPLAY", ""))
    services.env["SWAYSOCK"] = wayland.get("SWAYSOCK", "")


# --- where the window is ---------------------------------------------------------

def placement(app, screen=SCREEN):
    """Where the window is: its client (x, y, w, h), the frame extents the window
    manager publishes (l, r, t, b; zeros where it publishes none), the frame's
    top-left corner, and whether the window is centred: its frame where the extents
    are known, else its client, which is all a program can see then."""
    (x, y, w, h), (left, right, top, bottom) = app.geometry()
    outer = (w + left + right, h + top + bottom)
    frame = (x - left, y - top)
    return {"client": (x, y, w, h), "extents": (left, right, top, bottom), "frame": frame,
            "centred": frame == ((screen[0] - outer[0]) // 2, (screen[1] - outer[1]) // 2)}


def popup_menu(app):
    """The program's open popup menu (an override-redirect window), or None."""
    for wid in app.services.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 str(app.proc.pid), "--name", ".*"]).stdout.split():
        if "Override Redirect State: yes" in app.services.run(["xwininfo", "-id", wid]).stdout:
            return int(wid)
    return None


def top_left(services, wid):
    """Where window `wid` is on the root window."""
    out = services.run(["xwininfo", "-id", str(wid)]).stdout
    return tuple(int(re.search(key + r":\s+(-?\d+)", out).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y"))


def window_image(app):
    """The program's window as it looks (raw pixels), also on XWayland."""
    return subprocess.run(["import", "-window", str(app.window()), "rgb:-"],
                          env=app.services.env, capture_output=True, check=True).stdout


def top_level(services, wid):
    """The child of the root that holds window `wid` (its frame, where it has one)."""
    while True:
        out = services.run(["xwininfo", "-id", str(wid), "-tree"]).stdout
        m = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", out)
        if m is None or m.group(2):
            return wid
        wid = int(m.group(1), 16)


class Cover:
    """An ordinary window in the middle of the screen, started and stopped here, to
    be made active over the program's window: one that stays on top stays above it."""

    def __init__(self, services, timeout=10):
        self.services = services
        self.proc = subprocess.Popen(["xmessage", "-center", "-name", "tempivo-cover",
                                      "cover " * 40], env=services.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            self.wid = harness.wait_until(self._find, timeout=timeout, what="the covering window")
        except BaseException:
            self.stop()
            raise

    def _find(self):
        found = self.services.run(["xdotool", "search", "--onlyvisible", "--classname",
                                   "tempivo-cover"]).stdout.split()
        return int(found[0]) if found else None

    def activate(self, timeout=10):
        def active():
            self.services.run(["xdotool", "windowactivate", str(self.wid)])
            out = self.services.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout
            return f"{self.wid:#x}" in out
        harness.wait_until(active, timeout=timeout, interval=0.05, what="the covering window active")

    def below(self, app):
        """Whether the program's window is stacked above this one (the X server's order)."""
        order = re.findall(r"^\s+(0x[0-9a-f]+)", self.services.run(
            ["xwininfo", "-root", "-children"]).stdout, re.M)  # top first
        order = [int(w, 16) for w in order]
        ours, theirs = top_level(self.services, app.window()), top_level(self.services, self.wid)
        return order.index(ours) < order.index(theirs)

    def stop(self):
        harness.stop_process(self.proc)


def stays_above_an_active_window(services, app, timeout=10):
    """Opens an ordinary window over the program's, lets it take the focus, and tells
    whether the program's window is still stacked above it."""
    cover = Cover(services, timeout)
    try:
        cover.activate(timeout)
        return cover.below(app)
    finally:
        cover.stop()
