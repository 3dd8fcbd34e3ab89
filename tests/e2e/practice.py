# SPDX-License-Identifier: GPL-3.0-or-later
"""The menu's practice items, reached with the keyboard, and the click's ticks as
the null sink's monitor hears them; shared by test_practice and bench/run-practice."""

import subprocess
import time

import harness

RATE = 48000
# The menu's lines, as Down presses from its top (no file open, Link off).
CLICK, BEATS_PER_BAR = harness.downs_to("Click on each beat"), harness.downs_to("Beats per bar")
SUBDIVISION, COUNT_IN, TRAINER, VOLUME, SOUND, RESTART = (
    harness.downs_to(item) for item in ("Subdivision", "Count in one bar", "Speed trainer…",
                                        "Click volume", "Click sound", "Start again after a pause"))
VOLUMES = (0.25, 0.5, 0.75, 1.0)
SOUNDS = ("Wood", "Beep", "Cowbell")
STRIP = (86, 41)
STRIP_CLICK = (86, 50)
VALUE = (102, 49)


def menu(app, *keys):
    """Opens the menu with the Menu key and presses `keys` in it."""
    app.key("Menu")
    app.wait_menu()
    app.key(*keys)


def item(app, line):
    """Chooses the item on `line`."""
    menu(app, *["Down"] * line, "Return")
    app.wait_menu(shown=False)


def popups(app):
    """How many of the program's windows show besides the main one."""
    out = app.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                            str(app.proc.pid)]).stdout
    return sum(1 for w in out.split() if int(w) != app.window())


def choose(app, line, choice):
    """Chooses the `choice`-th (from 1) item of the submenu on `line`."""
    menu(app, *["Down"] * line, "Right")
    # The submenu opens on its first item; keys before it shows go to the menu.
    harness.wait_until(lambda: popups(app) >= 2, what="the submenu")
    time.sleep(0.1)
    app.key(*["Down"] * (choice - 1), "Return")
    app.wait_menu(shown=False)


def start_trainer(app, start, step, every, target, link=False):
    """Asks the speed trainer's dialog for a plan (then hold) and starts it: the
    keys go in once the dialog has the focus (its first field focused), not
    after a guess at how long it takes to show. With Link on, the Link line
    shows above the item."""
    menu(app, *["Down"] * (TRAINER + link), "Return")

    def focused():
        shown = app.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(app.proc.pid), "--name", "^Speed trainer$"]).stdout.split()
        return app.services.run(["xdotool", "getactivewindow"]).stdout.strip() in shown
    harness.wait_until(focused, what="the speed trainer's dialog, focused")
    keys = []
    for value in (start, step, every, target):
        keys += ["Tab", "ctrl+a", *str(value)]
    app.key(*keys[1:], "Return")


def at_realtime(argv):
    """Under SCHED_FIFO where allowed, so that a busy machine does not make a
    recorder or a watcher lose what it records."""
    probe = subprocess.run(["chrt", "-f", "30", "true"], capture_output=True)
    return ["chrt", "-f", "30", *argv] if probe.returncode == 0 else argv


def clicks_and_flashes(app, clickrec, pixelwatch, seconds, start):
    """Clicks at the monitor (clickrec) and the strip's changes on screen
    (pixelwatch), both on CLOCK_MONOTONIC in ms, over `seconds` from now; a
    second in, `start()` starts the strip."""
    (x, y, _, _), _ = app.geometry()
    env = app.services.env
    rec = subprocess.Popen(at_realtime([clickrec, "t.monitor", str(seconds)]),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    watch = subprocess.Popen(at_realtime([pixelwatch, str(x + STRIP[0]), str(y + STRIP[1]),
                                          str(int(seconds * 1000)), "abs"]),
                             stdout=subprocess.PIPE, text=True, env=env)
    time.sleep(1.0)
    start()
    clicks = [float(line.split()[0])
              for line in rec.communicate(timeout=seconds + 60)[0].splitlines()]
    flashes = [float(line.split()[0]) for line in watch.communicate(timeout=60)[0].splitlines()[1:]]
    return clicks, flashes


def start_in_bar(peer, place, start):
    """Calls `start()` `place` beats into a bar of the Link session our peer
    (linkpeer.LinkBeats) hears: after the beat at its whole part falls."""
    harness.wait_until(lambda: len(peer.beats()) >= 2 and peer.beats()[-1][1] == int(place),
                       timeout=10, interval=0.002, what=f"the session's beat {int(place)}")
    (a, _, _), (b, _, _) = peer.beats()[-2:]
    time.sleep((place - int(place)) * (b - a) / 1000)
    start()


def count_in_on_link(peer, clicks, flashes):
    """The count-in as the session had it: the clicks before the session's beat
    the strip first changed on, that beat's place in the session's bar, and
    each of the first three changes minus its nearest session beat (ms). The
    strip changes on a beat or after it, never more than a few ms before: its
    beat is the last one up to 20 ms after the change, however late a loaded
    machine paints it."""
    beats = peer.beats()
    ms, place, _ = [beat for beat in beats if beat[0] <= flashes[0] + 20][-1]
    off = [f - min(beats, key=lambda beat: abs(beat[0] - f))[0] for f in flashes[:3]]
    return [c for c in clicks if c < ms - 100], place, off


def steps_on_link(beats, plan, every, per_bar):
    """The session's beats (linkpeer.LinkBeats.beats()) against a speed
    trainer's `plan` of tempos, `every` bars of `per_bar` beats each, the last
    held: from the bar before the plan's second tempo (found as the first
    interval at its period), each interval between beats and the one the plan
    wants there (ms). Nothing when no interval has the second tempo's period,
    and the place in its bar where that began."""
    intervals = [(b[0] - a[0], a[1]) for a, b in zip(beats, beats[1:])]
    beats_each = every * per_bar
    first = next((k for k, (i, _) in enumerate(intervals)
                  if k >= beats_each and abs(i - 60000 / plan[1]) < 4), None)
    if first is None:
        return [], None
    got = [i for i, _ in intervals[first - beats_each:]]
    want = [60000 / plan[min(k // beats_each, len(plan) - 1)] for k in range(len(got))]
    return list(zip(got, want)), intervals[first][1]


def ticks(left, jump=0.03, quiet_ms=10, peak_ms=5):
    """Where each tick starts in `left` (16-bit samples) and its peak, 0..1:
    every tick of the program's opens with its peak, a jump from one sample to
    the next that nothing inside a tick makes within `quiet_ms`."""
    found, i, step = [], 1, int(jump * 32768)
    while i < len(left):
        if left[i] - left[i - 1] > step:
            found.append((i, max(abs(v) for v in left[i:i + RATE * peak_ms // 1000]) / 32768))
            i += RATE * quiet_ms // 1000
        else:
            i += 1
    return found


def subdivision_offsets(found, per_beat, beat_level):
    """For ticks at `per_beat` to a beat: each tick between two beats minus its
    exact fraction of the sink's own beat there, in ms; and the levels of those
    ticks against the beats', in dB. Beats are the ticks at `beat_level` or louder;
    the first tick, the click at once as the strip starts, is on no beat."""
    import math
    found = found[1:]
    beats = [(f, p) for f, p in found if p >= beat_level * 0.9]
    offsets, levels, counts = [], [], []
    for (a, pa), (b, pb) in zip(beats, beats[1:]):
        between = [(f, p) for f, p in found if a < f < b]
        counts.append(len(between))
        for f, p in between:
            j = round((f - a) / (b - a) * per_beat)
            offsets.append((f - (a + j * (b - a) / per_beat)) * 1000 / RATE)
            levels.append(20 * math.log10(p / min(pa, pb)))
    return offsets, levels, counts


def strongest_hz(left, start, length):
    """The frequency, 200 Hz to 6 kHz by 10 Hz, where `length` samples from `start` are strongest."""
    import math
    window = left[start:start + length]
    best, best_hz = 0, 0
    for hz in range(200, 6001, 10):
        w = 2 * math.pi * hz / RATE
        re = sum(v * math.cos(w * n) for n, v in enumerate(window))
        im = sum(v * math.sin(w * n) for n, v in enumerate(window))
        if re * re + im * im > best:
            best, best_hz = re * re + im * im, hz
    return best_hz
