# SPDX-License-Identifier: GPL-3.0-or-later
"""Commands to the running program from outside its window: `tempivo --tap` and
the like, over the session bus, with the real binary and a real X server."""

import os
import re
import signal
import statistics
import subprocess
import threading
import time

import harness

BPM_HINT = "測定されたBPM値を表示します"
VALUE_OFF = "設定されたメトロノーム値を表示します"
VALUE_ON = "メトロノームを停止させます"
NAME = "org.tempivo.Tempivo"
# A command answers within this time beyond the binary's own start and exit.
ANSWER_MS = 100
# A tap is timed from when its command's process was started, as the kernel
# counts its life; the clock read in the command itself comes after loading
# the window's libraries, tens of milliseconds late (half a second under four
# busy loops per core). Timed when its message arrived, the last tap here is a
# second late (93.3 BPM). Under four busy loops per core a command's start is
# known less well (119.66 and 118.95 were seen), so that round is allowed
# 5 BPM, still far from the 93.3 a tap timed on arrival reads.
TAP_TOLERANCE = {"idle": 0.2, "four busy loops per core": 5.0}


def bpm(text):
    m = re.match(r"^(\d+\.\d{3}) BPM$", text)
    return float(m.group(1)) if m else None


class Remote(harness.TestCase):

    def command(self, *args, env=None):
        """Runs `tempivo ARGS` to its end: (exit code, stderr, milliseconds taken)."""
        started = time.monotonic()
        done = subprocess.run([harness.BINARY, *args], env=env or self.services.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=30)
        return done.returncode, done.stderr, (time.monotonic() - started) * 1000

    def name_owner_pid(self, env=None):
        """The process that holds the program's name on the bus, or None."""
        out = subprocess.run(["dbus-send", "--session", "--print-reply",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:" + NAME], env=env or self.services.env,
                             capture_output=True, text=True).stdout
        m = re.search(r"uint32 (\d+)", out)
        return int(m.group(1)) if m else None

    def running(self):
        """A program started as usual, once it answers on the bus."""
        app = self.start()
        app.window()
        harness.wait_until(lambda: self.name_owner_pid() == app.proc.pid, what="the bus name")
        return app

    def baseline_ms(self):
        """How long the same binary takes to start and exit without reaching the
        bus (`--version`), the median of three: the floor under every command."""
        return statistics.median(self.command("--version")[2] for _ in range(3))

    def taps(self, app, count, interval):
        """`tempivo --tap` `count` times, each started on its deadline without
        waiting for the one before, as a desktop's shortcut runs it. The program
        is stopped (SIGSTOP) over the last one for a second, so that tap arrives
        a second after its command started. The starter keeps its deadlines at
        real-time priority where allowed; the commands run at normal priority."""
        start = time.monotonic() + 0.1
        pids = []

        def run():
            try:
                os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
            except (PermissionError, OSError):
                pass
            for i in range(count):
                if i == count - 1:
                    time.sleep(max(0.0, start + (i - 0.2) * interval - time.monotonic()))
                    os.kill(app.proc.pid, signal.SIGSTOP)
                time.sleep(max(0.0, start + i * interval - time.monotonic()))
                pids.append(os.posix_spawn(harness.BINARY, [harness.BINARY, "--tap"],
                                           self.services.env,
                                           scheduler=(os.SCHED_OTHER, os.sched_param(0))))
        starter = threading.Thread(target=run)
        starter.start()
        starter.join()
        time.sleep(1.0)
        os.kill(app.proc.pid, signal.SIGCONT)
        self.assertEqual(len(pids), count, "the starter stopped early")
        for pid in pids:
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_taps_from_the_command_line_count_as_space_presses(self):
        app = self.running()
        a11y = harness.Accessible(self.services, app)
        for load in ("idle", "four busy loops per core"):
            with self.subTest(load=load):
                busy = harness.BusyLoops(4 * os.cpu_count()) if load != "idle" else None
                try:
                    self.taps(app, 8, 0.5)
                finally:
                    if busy:
                        busy.stop()
                shown = a11y.name_of(BPM_HINT)
                app.click(88 + 20, 19 + 10)  # Reset, for the next round
                harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Space Key to Start",
                                   what="reset")
                self.assertIsNotNone(bpm(shown), shown)
                self.assertAlmostEqual(bpm(shown), 120.0, delta=TAP_TOLERANCE[load])

    def test_tempo_and_start_stop_toggle_the_strip(self):
        app = self.running()
        a11y = harness.Accessible(self.services, app)
        floor = self.baseline_ms()
        code, err, ms = self.command("--tempo", "90", "--start")
        self.assertEqual((code, err), (0, ""))
        value = a11y.find(description=VALUE_ON)
        self.assertEqual(value.name, "90")
        answers = [ms]
        for args, hint in ((["--stop"], VALUE_OFF), (["--toggle"], VALUE_ON),
                           (["--toggle"], VALUE_OFF), (["--start", "--start"], VALUE_ON)):
            code, err, ms = self.command(*args)
            answers.append(ms)
            self.assertEqual((code, err), (0, ""))
            harness.wait_until(lambda: value.description == hint, what=f"{args}: {hint}")
        self.assertLess(statistics.median(answers) - floor, ANSWER_MS,
                        f"answers {answers}, the binary's own start and exit {floor:.0f} ms")
        for bad in (["--tempo", "49"], ["--tempo", "201"], ["--tempo", "9x"], ["--tempo"],
                    ["--tap", "--bogus"]):
            code, err, _ = self.command(*bad)
            self.assertEqual(code, 2, bad)
            self.assertRegex(err, r"^tempivo: .*\n$")
        self.assertEqual(value.name, "90")

    def test_a_command_with_none_running_and_no_display_says_so(self):
        no_display = {k: v for k, v in self.services.env.items() if k != "DISPLAY"}
        code, err, ms = self.command("--tap", env=no_display)
        self.assertEqual(code, 1)
        self.assertIn("no Tempivo is running", err)
        self.assertLess(ms, 5000)

    def test_a_command_with_none_running_starts_one_then_acts(self):
        code, err, _ = self.command("--tempo", "75", "--start")
        self.assertEqual((code, err), (0, ""))
        pid = self.name_owner_pid()
        self.assertIsNotNone(pid)
        try:
            windows = self.services.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                         str(pid), "--name", harness.WINDOW_NAME]).stdout.split()
            self.assertTrue(windows)
            app = type("Started", (), {"proc": type("P", (), {"pid": pid})})
            a11y = harness.Accessible(self.services, app)
            self.assertEqual(a11y.find(description=VALUE_ON).name, "75")
        finally:
            os.kill(pid, 15)
            harness.wait_until(lambda: self.name_owner_pid() is None, what="the started one to end")

    def test_two_sessions_instances_stay_apart(self):
        first = self.running()
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], env=self.services.env, capture_output=True,
                             text=True, check=True).stdout.split()
        self.services.extra_bus_pids.append(int(out[1]))
        other = dict(self.services.env, DBUS_SESSION_BUS_ADDRESS=out[0])
        second = self.start(env={"DBUS_SESSION_BUS_ADDRESS": out[0]})
        second.window()
        harness.wait_until(lambda: self.name_owner_pid(other) == second.proc.pid,
                           what="the second bus's name")
        self.assertEqual(self.name_owner_pid(), first.proc.pid)
        code, err, _ = self.command("--tap", env=other)
        self.assertEqual((code, err), (0, ""))
        a11y = harness.Accessible(self.services, first)
        time.sleep(0.3)
        self.assertEqual(a11y.name_of(BPM_HINT), "Space Key to Start")
