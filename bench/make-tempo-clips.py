#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the file-tempo benchmark's clips: drum patterns and chord-only
accompaniment at tempos across 60-190 BPM, some swung, some drifting +-1 %,
as MIDI, rendered through FluidSynth to 44.1 kHz stereo WAV.

Usage: make-tempo-clips.py [--set main|heldout|check] OUTDIR [SOUNDFONT]
The other sets (heldout, check) have the same styles at other tempos, from
other seeds: a change tuned on one set is judged on the others. Writes
OUTDIR/clips.txt ("name true-bpm" per line) and OUTDIR/NAME.wav; a clip already
rendered is kept, so reruns are quick.
"""
import math
import os
import random
import subprocess
import sys

import mido

TICKS = 480

# Per set: the seed of the tempo order, the first clip's seed, the tempos' offset.
SETS = {"main": (11, 1000, 0.0), "heldout": (29, 7000, 1.8), "check": (47, 13000, 0.9)}

# (name, beats per bar, [(beat position in the bar, note, velocity)])
DRUMS = [
    ("rock", 4, [(0, 36, 110), (2, 36, 100), (1, 38, 105), (3, 38, 105)]
     + [(i / 2, 42, 70 if i % 2 else 85) for i in range(8)]),
    ("four", 4, [(b, 36, 115) for b in range(4)] + [(1, 39, 95), (3, 39, 95)]
     + [(b + 0.5, 46, 75) for b in range(4)]),
    ("hiphop", 4, [(0, 36, 115), (1.75, 36, 95), (2.5, 36, 100), (1, 38, 110), (3, 38, 110)]
     + [(i / 2, 42, 65) for i in range(8)]),
    ("waltz", 3, [(0, 36, 115), (1, 42, 80), (2, 42, 80), (1, 38, 70)]),
    ("shuffle", 4, [(0, 36, 110), (2, 36, 100), (1, 38, 100), (3, 38, 100)]
     + [(b + h, 42, 70) for b in range(4) for h in (0, 0.5)]),
]

# (name, program, beats per bar, [(beat position, length in beats, chord or bass)])
CHORDS = [
    ("stabs", 0, 4, [(b, 0.4, "chord") for b in range(4)]),
    ("oompah", 0, 3, [(0, 0.8, "bass"), (1, 0.5, "chord"), (2, 0.5, "chord")]),
    ("halves", 5, 4, [(0, 1.9, "chord"), (2, 1.9, "chord")]),
    ("bossa", 24, 4, [(0, 0.4, "bass"), (1, 0.4, "chord"), (1.5, 0.4, "chord"), (2, 0.4, "bass"),
                     (3, 0.4, "chord")]),
    ("comp", 16, 4, [(0, 0.9, "chord"), (1.5, 0.4, "chord"), (2, 0.9, "chord"), (3.5, 0.4, "chord")]),
    ("offbeat", 4, 4, [(b, 0.3, "bass") for b in range(4)] + [(b + 0.5, 0.3, "chord") for b in range(4)]),
]

PROGRESSION = [[60, 64, 67], [57, 60, 64], [62, 65, 69], [55, 59, 62]]  # C Am Dm G


def swung(position, swing):
    """Moves the off-beat eighths later: to 2/3 of the beat at full swing."""
    whole = math.floor(position)
    frac = position - whole
    if swing and abs(frac - 0.5) < 1e-9:
        frac = 2 / 3
    return whole + frac


def write_midi(path, bpm, seconds, drift, swing, events_of_bar, beats_per_bar, program, rng):
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    conductor = mido.MidiTrack()
    mid.tracks.append(conductor)
    beats = int(seconds * bpm / 60 / beats_per_bar) * beats_per_bar
    # The tempo moves by up to +-1 % (one sine over the clip) when drifting,
    # so its mean over the clip stays the true tempo.
    for beat in range(beats):
        factor = 1 + (0.01 * math.sin(2 * math.pi * beat / beats) if drift else 0)
        if beat == 0 or drift:
            conductor.append(mido.MetaMessage("set_tempo", tempo=round(60e6 / (bpm * factor)),
                                              time=0 if beat == 0 else TICKS))
    notes = []
    for bar in range(beats // beats_per_bar):
        for position, length, note, velocity, channel in events_of_bar(bar):
            start = (bar * beats_per_bar + swung(position, swing)) * TICKS
            start += rng.uniform(-0.012, 0.012) * TICKS  # a player's timing
            start = max(0, round(start))
            velocity = max(1, min(127, velocity + rng.randint(-8, 8)))
            notes.append((start, 1, note, velocity, channel))
            notes.append((start + round(length * TICKS), 0, note, 0, channel))
    track = mido.MidiTrack()
    mid.tracks.append(track)
    if program is not None:
        track.append(mido.Message("program_change", program=program, channel=0, time=0))
    now = 0
    for tick, on, note, velocity, channel in sorted(notes, key=lambda n: (n[0], n[1])):
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, note=note, velocity=velocity, channel=channel, time=tick - now))
        now = tick
    mid.save(path)


def drum_bar(pattern):
    return lambda bar: [(pos, 0.2, note, vel, 9) for pos, note, vel in pattern]


def chord_bar(pattern):
    def events(bar):
        chord = PROGRESSION[bar % len(PROGRESSION)]
        out = []
        for i, (pos, length, what) in enumerate(pattern):
            accent = 100 if pos == 0 else 82
            if what == "bass":
                out.append((pos, length, chord[0] - 24, accent, 0))
            else:
                out += [(pos, length, n, accent - 10, 0) for n in chord]
        return out
    return events


def main():
    args = sys.argv[1:]
    which = "main"
    if args[:1] == ["--set"]:
        which, args = args[1], args[2:]
    order_seed, clip_seed, offset = SETS[which]
    outdir = args[0]
    soundfont = args[1] if len(args) > 1 else "/usr/share/sounds/sf2/default-GM.sf2"
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(order_seed)
    tempos = [60 + offset + 130 * i / 35 for i in range(36)]
    rng.shuffle(tempos)
    lines = []
    for i, bpm in enumerate(tempos):
        rng = random.Random(clip_seed + i)  # each clip its own, so a rerun skips any clip alike
        bpm = round(bpm + rng.uniform(-1.5, 1.5), 2)
        bpm = min(190, max(60, bpm))
        drift = i % 6 == 5
        if i % 2 == 0:
            name, beats_per_bar, pattern = DRUMS[(i // 2) % len(DRUMS)]
            events, program = drum_bar(pattern), None
            swing = name == "shuffle" or i % 8 == 2
        else:
            name, program, beats_per_bar, pattern = CHORDS[(i // 2) % len(CHORDS)]
            events = chord_bar(pattern)
            swing = i % 8 == 3
        label = f"{i:02d}-{name}-{bpm:.2f}{'-swing' if swing else ''}{'-drift' if drift else ''}"
        wav = os.path.join(outdir, label + ".wav")
        seconds = rng.uniform(21, 28)
        if not os.path.exists(wav):
            mid = os.path.join(outdir, label + ".mid")
            write_midi(mid, bpm, seconds, drift, swing, events, beats_per_bar, program, rng)
            subprocess.run(["fluidsynth", "-ni", "-q", "-T", "wav", "-g", "0.6", "-r", "44100", "-F", wav + ".part",
                            soundfont, mid], check=True, stdout=subprocess.DEVNULL)
            os.rename(wav + ".part", wav)
        lines.append(f"{label} {bpm}")
    with open(os.path.join(outdir, "clips.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
