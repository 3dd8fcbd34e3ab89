# SPDX-License-Identifier: GPL-3.0-or-later
"""Link peers without a network: a private network namespace with a veth pair
on documentation addresses (192.0.2.0/24) and multicast routed through it, and
a real LinkHut (Debian's ableton-link-utils) on a JACK dummy server, driven
through tmux, with a /dev/shm of its own (a private mount namespace). Everything
started here is stopped here, by its own PID."""

import os
import re
import subprocess
import threading
import time

import harness


def private_network():
    """True inside a network namespace that holds no interface but the loopback
    and our own veth pair, so that Link's multicast cannot reach a real network."""
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True,
                         check=True).stdout
    names = {re.split(r"[:@]", line.split(": ", 1)[1])[0] for line in out.splitlines()}
    return names <= {"lo", "lk0", "lk1"}


def private_mounts():
    """True in a mount namespace other than the one this process was started
    from (unshare -m runs its command in a new one)."""
    return os.readlink("/proc/self/ns/mnt") != os.readlink(f"/proc/{os.getppid()}/ns/mnt")


def set_up_network():
    """lo up, a veth pair lk0/lk1 (192.0.2.1 and .2), multicast through lk0; and
    a /dev/shm of our own, for JACK's registry of servers: it holds eight, and
    a server that ended without unregistering keeps its place for good."""
    if not private_network() or not private_mounts():
        raise RuntimeError("not in private network and mount namespaces (run under unshare -n -m)")
    with open("/proc/self/mounts") as mounts:
        shm_ours = "tempivo-link /dev/shm " in mounts.read()
    if not shm_ours:
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tempivo-link", "/dev/shm"],
                       check=True)
    have = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    if "lk0" in have:
        return
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", "lk0", "type", "veth", "peer", "name", "lk1"],
                 ["ip", "addr", "add", "192.0.2.1/24", "dev", "lk0"],
                 ["ip", "addr", "add", "192.0.2.2/24", "dev", "lk1"],
                 ["ip", "link", "set", "lk0", "up"],
                 ["ip", "link", "set", "lk1", "up"],
                 ["ip", "route", "add", "224.0.0.0/4", "dev", "lk0"]):
        subprocess.run(argv, check=True)


def inet_sockets(pid):
    """The UDP and TCP sockets process `pid` holds, as `ss` lists them."""
    out = subprocess.run(["ss", "-uatpnH"], capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if f"pid={pid}," in line]


class LinkHut:
    """LinkHut in a tmux session of its own, on a JACK dummy server of its own."""

    def __init__(self, tmp):
        self.name = f"tempivo{os.getpid()}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name)
        self.socket = os.path.join(tmp, "tmux.sock")
        self.jackd = subprocess.Popen(["jackd", "-n", self.name, "-r", "-d", "dummy", "-r",
                                       "48000", "-p", "256"], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.tmux_pid = None
        try:
            subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._tmux("new-session", "-d", "-s", "hut", "-x", "160", "-y", "24",
                       f"JACK_DEFAULT_SERVER={self.name} exec LinkHut")
            self.tmux_pid = int(self._tmux("display-message", "-p", "-t", "hut", "#{pane_pid}"))
            harness.wait_until(lambda: self.state() is not None, what="LinkHut's status line")
        except BaseException:
            self.stop()
            raise

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self.env,
                              capture_output=True, text=True, check=True).stdout.strip()

    def keys(self, *keys):
        self._tmux("send-keys", "-t", "hut", *keys)

    def state(self):
        """LinkHut's status line: {"enabled", "peers", "tempo"}, or None before it shows."""
        screen = subprocess.run(["tmux", "-S", self.socket, "capture-pane", "-p", "-t", "hut"],
                                capture_output=True, text=True).stdout
        for line in screen.splitlines():
            fields = [f.strip() for f in line.split("|")]
            if len(fields) >= 5 and fields[0] in ("yes", "no"):
                try:
                    return {"enabled": fields[0] == "yes", "peers": int(fields[1]),
                            "tempo": float(fields[4])}
                except ValueError:
                    return None
        return None

    def enable(self):
        self.keys("a")
        harness.wait_until(lambda: (self.state() or {}).get("enabled"), what="LinkHut's Link on")

    def stop(self):
        if self.tmux_pid is not None:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
            try:
                os.kill(self.tmux_pid, 15)
            except ProcessLookupError:
                pass
            self.tmux_pid = None
        harness.stop_process(self.jackd)


class LinkBeats:
    """Our own Link peer (bench's linkbeats), its lines read as they come: the
    session's beats, each with its place in a bar of `quantum` beats, and its
    tempo changes, from the moment it joined the other peers."""

    def __init__(self, program, seconds, quantum, env):
        self.proc = subprocess.Popen([program, str(seconds), str(quantum)],
                                     stdout=subprocess.PIPE, text=True, env=env)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.split())

    def _joined(self):
        joined = False
        for kind, ms, *rest in list(self.lines):
            joined = joined or (kind == "peers" and int(rest[0]) > 0)
            if joined:
                yield kind, float(ms), rest

    def beats(self):
        """(ms on CLOCK_MONOTONIC, place in the bar, tempo) of each session beat."""
        return [(ms, int(rest[2]), float(rest[1])) for kind, ms, rest in self._joined()
                if kind == "beat"]

    def tempos(self):
        """Each new tempo of the session as this peer heard it: (ms, BPM)."""
        return [(ms, float(rest[0])) for kind, ms, rest in self._joined() if kind == "tempo"]

    def wait(self, timeout):
        self.proc.wait(timeout=timeout)
        self._reader.join(timeout=5)

    def stop(self):
        harness.stop_process(self.proc)
