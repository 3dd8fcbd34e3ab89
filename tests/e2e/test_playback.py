# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program playing through a private PulseAudio whose null sink's monitor
parec records: the command-line start with repeat, Stop, a MIDI file, a file that
cannot be opened, Qt's own open dialog driven by the keyboard, clicks in a file
kept in their place on a busy machine (beside paplay), playback through a
restart of the sound server, and "Repeat without a gap"."""

import array
import math
import os
import signal
import subprocess
import time
import unittest
import wave

import harness

RATE = 48000
WINDOW = RATE // 50  # frames per 20 ms
STOP = (44 + 22, 19 + 10)
OPEN = (0 + 22, 0 + 10)
PLAY = (0 + 22, 19 + 10)
BPM_HINT = "測定されたBPM値を表示します"
# What Play says when the sound server takes the connection and never answers.
NO_ANSWER = "No sound output could be opened: the sound server does not answer."
# How long the event loop may be held in these tests. The window's goal is a
# second, but on a shared machine with four busy loops the window answers a
# ping within 0.4-0.8 s even with nothing to do (bench/run-player measures
# against that). The faults are far longer: a minute against a stopped
# server, 6 s waiting for the file's analysis at the lowest priority.
ANSWERS_WITHIN_MS = 2000


def write_midi(path):
    """A format-0 file: a loud C major chord on the piano for one second."""
    def track_event(delta, *data):
        return bytes([delta >> 7 | 0x80, delta & 0x7F] if delta > 127 else [delta]) + bytes(data)
    events = track_event(0, 0xC0, 0)
    for note in (60, 64, 67):
        events += track_event(0, 0x90, note, 127)
    events += track_event(960, 0x80, 60, 64)  # 960 ticks at 480 per beat, 120 BPM: 1 s
    events += track_event(0, 0x80, 64, 64) + track_event(0, 0x80, 67, 64)
    events += track_event(0, 0xFF, 0x2F, 0)
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big")
                + (1).to_bytes(2, "big") + (480).to_bytes(2, "big"))
        f.write(b"MTrk" + len(events).to_bytes(4, "big") + events)


def write_tone(path, parts, rate=44100):
    """A mono 16-bit WAV of sine tones at half scale: (seconds, hertz) after another."""
    samples = array.array("h")
    phase = 0.0
    for seconds, hertz in parts:
        for _ in range(round(seconds * rate)):
            samples.append(round(16383 * math.sin(phase)))
            phase += 2 * math.pi * hertz / rate
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(samples.tobytes())


def write_media(folder):
    """A one-second tone (WAV) that starts with a tenth of a second an octave up,
    so that each play's start can be told, and a one-second chord (MIDI), in a
    new folder."""
    os.makedirs(folder)
    tone = os.path.join(folder, "tone.wav")
    write_tone(tone, [(0.1, 880), (0.9, 440)])
    midi = os.path.join(folder, "chord.mid")
    write_midi(midi)
    return tone, midi


class Recording:
    """What the sink plays from now on, recorded by parec into a file."""

    def __init__(self, services):
        self.path = os.path.join(services.tmp, f"rec-{time.monotonic_ns()}.raw")
        self.file = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=20", "-d", "t.monitor", "--format=s16le",
             f"--rate={RATE}", "--channels=2"],
            env=services.env, stdout=self.file, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # parec loses what plays while it connects

    def left(self):
        samples = array.array("h")
        with open(self.path, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 4 * 4])
        return samples[0::2]

    def levels(self):
        """The RMS of the left channel in each 20 ms window so far, 0..1."""
        left = self.left()
        return [(sum(v * v for v in left[i:i + WINDOW]) / WINDOW) ** 0.5 / 32768
                for i in range(0, len(left) - WINDOW + 1, WINDOW)]

    def plays(self, loud=0.05):
        """The marked tone's plays so far: how long each was heard, in seconds.
        Each 20 ms window louder than `loud` is high (the start's octave) or
        low by its zero crossings, and a play begins where high follows at
        least 0.2 s of low (a stream's first windows can come out of order
        on a busy server). Gaps a busy sound server puts in are not heard
        time; a play's length is known once the next one has begun."""
        left = self.left()
        plays, heard, lows = [], 0, 0
        for i in range(0, len(left) - WINDOW + 1, WINDOW):
            window = left[i:i + WINDOW]
            if (sum(v * v for v in window) / WINDOW) ** 0.5 / 32768 < loud:
                continue
            crossings = sum(1 for a, b in zip(window, window[1:]) if a < 0 <= b)
            if crossings > 13:  # 880 Hz: 17.6 in a window, 440 Hz: 8.8
                if lows >= 10:
                    plays.append(heard)
                    heard = 0
                lows = 0
            else:
                lows += 1
            heard += WINDOW / RATE
        return plays

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=5)
        self.file.close()


def write_clicks(path, seconds, every, rate=RATE):
    """A mono 16-bit WAV of 2 ms clicks (a 2 kHz burst at 0.8) every `every`
    seconds from its first sample on: the clicks' places in the file are
    known to the sample."""
    samples = array.array("h", bytes(2 * round(seconds * rate)))
    click = [round(26214 * math.sin(2 * math.pi * 2000 * i / rate)) for i in range(rate // 500)]
    at = 0.0
    while round(at * rate) + len(click) <= len(samples):
        start = round(at * rate)
        samples[start:start + len(click)] = array.array("h", click)
        at += every
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(samples.tobytes())


def click_onsets(left, loud=0.2, quiet_ms=100):
    """The frames where a click starts: a sample louder than `loud` after at
    least `quiet_ms` without one."""
    threshold = loud * 32768
    quiet = RATE * quiet_ms // 1000
    onsets, last = [], -quiet
    for i, v in enumerate(left):
        if v > threshold or -v > threshold:
            if i - last >= quiet:
                onsets.append(i)
            last = i
    return onsets


def displacements_ms(onsets, every, seconds):
    """Each click's distance in milliseconds from its place, the first click
    taken as the file's start, over one pass of a file `seconds` long (a
    replay after it starts a grid of its own): a click that comes late by a
    gap, or early after lost sound, moves all after it."""
    if not onsets:
        return []
    period = every * RATE
    one_pass = [at for at in onsets if at - onsets[0] < seconds * RATE - RATE // 10]
    return [abs(at - onsets[0] - round((at - onsets[0]) / period) * period) * 1000 / RATE
            for at in one_pass]


def bursts(levels, loud=0.05):
    """The lengths in seconds of the runs of loud windows that have ended, in order."""
    runs, current = [], 0
    for level in levels:
        if level >= loud:
            current += 1
        elif current:
            runs.append(current * WINDOW / RATE)
            current = 0
    return runs


class Playback(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.media = os.path.join(cls.services.tmp, "media")
        cls.tone, cls.midi = write_media(cls.media)

    def record(self):
        recording = Recording(self.services)
        self.addCleanup(recording.stop)
        return recording

    def visible_windows(self, app):
        out = self.services.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(app.proc.pid)]).stdout
        return [int(w) for w in out.split()]

    def window_name(self, wid):
        out = self.services.run(["xprop", "-id", str(wid), "-notype", "_NET_WM_NAME"]).stdout
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def test_command_line_start_repeats_the_tone_until_stop(self):
        recording = self.record()
        app = self.start(self.tone)
        app.window()
        self.assertEqual(app.text_prop("_NET_WM_NAME"), harness.TITLE + " [Repeat]")
        self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), "tone.wav")

        # The tone, then after the poll noticed its end, the tone again from its
        # start, each heard whole: counted in heard time, since a busy sound
        # server stretches a tone with gaps, and even plays a few tenths of a
        # second of it twice (seen here with the null sink's monitor); a lost
        # tail, a replay that starts late in the file or a tone played twice
        # in a row would still show.
        def twice():
            plays = recording.plays()
            return plays if len(plays) >= 2 else None
        for heard in harness.wait_until(twice, timeout=15, interval=0.5,
                                        what="the tone twice")[:2]:
            self.assertGreater(heard, 0.9)
            self.assertLess(heard, 1.6)

        app.click(*STOP)
        time.sleep(0.3)
        after = self.record()
        time.sleep(2.5)  # longer than the tone and the poll's second together
        self.assertLess(max(after.levels()), 0.001)
        self.assertEqual(app.text_prop("_NET_WM_NAME"), harness.TITLE + " [Repeat]")

    def test_a_midi_file_sounds(self):
        recording = self.record()
        app = self.start(self.midi)
        app.window()
        self.assertEqual(app.text_prop("_NET_WM_ICON_NAME"), "chord.mid")
        harness.wait_until(lambda: max(recording.levels(), default=0) > 0.01, timeout=10,
                           what="the chord")

    def test_a_file_that_cannot_be_opened_shows_one_box_before_the_window(self):
        bad = os.path.join(self.media, "bad.wav")
        with open(bad, "w") as f:
            f.write("this is text, not a sound\n")
        # A missing file keeps its name: the box is captioned with it and names it.
        missing = os.path.join(self.media, "missing.wav")
        cases = ((missing, "missing.wav", f"The file does not exist: {missing}."),
                 (bad, "bad.wav", f"Not a sound file this program can play: {bad}."))
        for argument, caption, text in cases:
            with self.subTest(argument=argument):
                app = self.start(argument)
                box = harness.wait_until(lambda: self.visible_windows(app), what="the box")
                self.assertEqual(len(box), 1)
                self.assertEqual(self.window_name(box[0]), caption)
                harness.Accessible(self.services, app).find(name=text)
                self.services.xdotool("windowactivate", "--sync", box[0], "key", "Return")
                app.window()
                self.assertEqual(app.text_prop("_NET_WM_NAME"), harness.TITLE + " [Repeat]")
                time.sleep(1.5)  # a poll in the Failed state shows nothing more
                self.assertEqual(self.visible_windows(app), [app.window()])
                app.stop()

    def open_dialog(self, app):
        app.click(*OPEN)
        dialog = harness.wait_until(lambda: self.services.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Play File Select$"]
        ).stdout.split(), what="the open dialog")
        self.services.xdotool("windowactivate", "--sync", dialog[0])

    def choose(self, app, path):
        """Types `path` into the open dialog and confirms it."""
        self.services.xdotool("type", "--delay", 20, path)
        self.services.xdotool("key", "Return")
        harness.wait_until(lambda: app.text_prop("_NET_WM_ICON_NAME") == os.path.basename(path),
                           what="the title to follow the file")

    def test_the_open_dialog_chooses_the_file_that_play_plays(self):
        app = self.start(env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.window()

        # A cancel before any file was chosen empties the title.
        self.open_dialog(app)
        self.services.xdotool("key", "Escape")
        def title_empty():  # xprop shows an empty property as "NAME = " without quotes
            out = self.services.run(["xprop", "-id", str(app.window()), "-notype",
                                     "_NET_WM_ICON_NAME"]).stdout.strip()
            return out.endswith("=") or out.endswith('= ""')
        harness.wait_until(title_empty, what="an empty title")
        self.open_dialog(app)
        self.choose(app, self.tone)
        self.assertEqual(app.text_prop("_NET_WM_NAME"), harness.TITLE)
        recording = self.record()
        app.click(*PLAY)
        harness.wait_until(lambda: bursts(recording.levels()), timeout=10, what="the tone")

    def busy(self):
        loops = harness.BusyLoops(4)
        self.addCleanup(loops.stop)

    def test_the_window_answers_through_open_and_play_on_a_busy_machine(self):
        # A minute of sound: its tempo is still being measured, at the lowest
        # priority, when Play is pressed. The sound module is loaded on the
        # measuring thread, which Play waited for.
        long_wav = os.path.join(self.services.tmp, "minute.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", long_wav,
                        "synth", "60", "sine", "440", "vol", "0.3"], check=True)
        app = self.start(env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.busy()
        self.open_dialog(app)
        self.services.xdotool("type", "--delay", 20, long_wav)
        watch = harness.PingWatch(self.services, app.window())
        self.services.xdotool("key", "Return")
        harness.wait_until(lambda: app.text_prop("_NET_WM_ICON_NAME") == "minute.wav",
                           what="the title to follow the file")
        recording = self.record()
        app.click(*PLAY)
        app.key("space")
        harness.wait_until(lambda: bursts(recording.levels()) or max(recording.levels(),
                                                                     default=0) > 0.05,
                           timeout=20, interval=0.5, what="the tone")
        longest = watch.stop()
        print(f"\nbusy machine, Open and Play: the window waited at most {longest:.0f} ms")
        self.assertLess(longest, ANSWERS_WITHIN_MS)
        self.assertEqual(a11y.name_of(BPM_HINT), "Count Start")

    def test_play_against_a_stopped_sound_server_says_so_at_once(self):
        app = self.start(env={"TEMPIVO_QT_FILE_DIALOG": "1"})
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        self.open_dialog(app)
        self.choose(app, self.tone)
        server = self.services.pulseaudio()
        server.send_signal(signal.SIGSTOP)
        self.addCleanup(server.send_signal, signal.SIGCONT)
        watch = harness.PingWatch(self.services, app.window())
        app.click(*PLAY)
        others = lambda: [w for w in self.visible_windows(app) if w != app.window()]
        box = harness.wait_until(others, timeout=20, what="the error box")
        longest = watch.stop()
        print(f"\nstopped sound server, Play: the window waited at most {longest:.0f} ms")
        self.assertLess(longest, ANSWERS_WITHIN_MS)
        self.assertEqual(len(box), 1)
        self.assertEqual(self.window_name(box[0]), "tone.wav")
        a11y.find(name=NO_ANSWER)
        self.services.xdotool("windowactivate", "--sync", box[0], "key", "Return")
        harness.wait_until(lambda: not others(), what="the box to close")
        app.key("space")
        harness.wait_until(lambda: a11y.name_of(BPM_HINT) == "Count Start", what="Count Start")

        # Once the server answers again, Play plays.
        server.send_signal(signal.SIGCONT)
        recording = self.record()
        app.click(*PLAY)
        harness.wait_until(lambda: bursts(recording.levels()), timeout=10, interval=0.5,
                           what="the tone")


    def play_clicks(self, argv, seconds, every):
        """Plays a file of clicks with `argv` (ending in the file) while the
        sink is recorded; the clicks' displacements in ms."""
        recording = self.record()
        proc = subprocess.Popen(argv, env=self.services.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(seconds + 4)  # the program may take seconds to start here
        finally:
            harness.stop_process(proc)
        recording.stop()
        return displacements_ms(click_onsets(recording.left()), every, seconds)

    def test_clicks_in_a_file_keep_their_place_on_a_busy_machine(self):
        """A file of clicks every 937.5 ms, played with four busy loops on the
        machine: every click within 2 ms of its place in the file, as the
        system's own player (paplay) plays it in the same run. A 5 ms buffer
        at normal priority put clicks hundreds of milliseconds off."""
        seconds, every = 20, 0.9375
        clicks = os.path.join(self.services.tmp, "clicks.wav")
        write_clicks(clicks, seconds, every)
        self.busy()
        paplay = self.play_clicks(["paplay", clicks], seconds, every)
        ours = self.play_clicks([harness.BINARY, clicks], seconds, every)
        print(f"\nfour busy loops, clicks every 937.5 ms for {seconds} s: largest displacement "
              f"paplay {max(paplay, default=-1):.2f} ms ({len(paplay)} clicks), "
              f"Tempivo {max(ours, default=-1):.2f} ms ({len(ours)} clicks)")
        expected = int(seconds / every)
        self.assertGreaterEqual(len(ours), expected - 1)
        self.assertLessEqual(max(ours), 2.0 + max(paplay, default=0))

    def test_twenty_starts_on_a_busy_machine_all_play(self):
        """Twenty starts with a file from the command line, with four busy
        loops on the machine: each one is heard, and none shows an error box
        (a device open given a third of a second failed 6 starts in 34)."""
        self.busy()
        recording = self.record()
        heard = 0
        for start in range(20):
            app = self.start(self.tone)
            app.window()
            mark = len(recording.levels())
            harness.wait_until(lambda: max(recording.levels()[mark:], default=0) > 0.05,
                               timeout=10, interval=0.1, what=f"start {start + 1}'s tone")
            heard += 1
            self.assertEqual(self.visible_windows(app), [app.window()])
            app.stop()
        print(f"\nfour busy loops, 20 starts with a file: {heard} played")

    def test_playback_survives_a_restart_of_the_sound_server(self):
        """The server killed and started again while a file repeats: the
        program's own output reconnects (no fall-back to another backend and
        no error box) and the file plays on."""
        app = self.start(self.tone)
        app.window()
        recording = self.record()
        harness.wait_until(lambda: bursts(recording.levels()), timeout=10, what="the tone")
        recording.stop()
        self.services.kill_pulseaudio()
        self.services.start_pulseaudio()
        restarted = time.monotonic()
        recording = self.record()  # a second of it is lost while parec connects
        harness.wait_until(lambda: max(recording.levels(), default=0) > 0.05, timeout=10,
                           interval=0.05, what="the tone after the restart")
        after = time.monotonic() - restarted
        print(f"\nsound server restarted: the tone heard again {after:.2f} s later "
              f"(parec's own second of connecting included)")
        self.assertLess(after, 3.0)
        self.assertEqual(self.visible_windows(app), [app.window()])

    def test_repeat_without_a_gap_is_sample_exact(self):
        """With "Repeat without a gap" on, a one-second file of one click
        plays again and again exactly one second apart, to the sample; with
        the item off the poll's replay leaves its pause between plays."""
        clicks = os.path.join(self.services.tmp, "second.wav")
        write_clicks(clicks, 1.0, 10.0)
        app = self.start(clicks)
        app.window()
        app.key("Menu")
        app.wait_menu()
        app.key(*["Down"] * harness.downs_to("Repeat without a gap", file_open=True))
        app.key("Return")
        app.wait_menu(shown=False)
        time.sleep(1.5)  # the poll's replays before the item took effect
        recording = self.record()
        time.sleep(31)
        recording.stop()
        onsets = click_onsets(recording.left())
        intervals = [b - a for a, b in zip(onsets, onsets[1:])]
        print(f"\nrepeat without a gap: {len(intervals)} intervals, "
              f"{min(intervals, default=0)}-{max(intervals, default=0)} frames")
        self.assertGreaterEqual(len(intervals), 28)
        self.assertEqual(set(intervals), {RATE})


if __name__ == "__main__":
    unittest.main()
