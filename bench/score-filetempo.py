#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scores tempo estimates on the real-music corpus the MIREX way, for Tempivo
and, in the same run, aubio (its own tempo, and the median of `aubio beat`'s
intervals), bpm-tools (`bpm`, 50-220 BPM) and SoundTouch's `soundstretch -bpm`.

Usage: score-filetempo.py CLIPDIR ESTIMATES [--part main|heldout|all] [--failures]
CLIPDIR holds corpus.txt and the clips (make-real-corpus.py); ESTIMATES is
what `bench_filetempo --list` printed. The other programs' answers are kept
in CLIPDIR/tools/ so that reruns only run Tempivo again.

Acc1: within 4 % of the truth (for x/8 meters also of the dotted-quarter
beat). Acc2: also within 4 % of x2, x3, x1/2 or x1/3 of it (MIREX: no other
ratios). The x2/3, x3/2, x4/3 and x3/4 errors are counted apart, as is the
median |error| in BPM where Acc1 holds. "In the line": the menu's line names
the truth (within 4 %), as its first value or as its "(or ...)" second; the
other programs give one value, so for them it is Acc1.
"""
import os
import statistics
import subprocess
import sys

MIREX = (1, 2, 3, 1 / 2, 1 / 3)
FAST = "written at 160-250 BPM"
OTHER_RATIOS = {"x2/3": 2 / 3, "x3/2": 3 / 2, "x4/3": 4 / 3, "x3/4": 3 / 4}


def within(estimate, truth, factor=1.0):
    return estimate > 0 and abs(estimate - truth * factor) <= 0.04 * truth * factor


def run(cmd, both=False):
    done = subprocess.run(cmd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if both else subprocess.DEVNULL, text=True)
    return done.stdout


def aubio_tempo(path):
    words = run(["aubio", "tempo", "-i", path]).split()
    return float(words[-2]) if len(words) >= 2 and words[-1] == "bpm" else 0.0


def aubio_beats(path):
    beats = [float(line.split()[0]) for line in run(["aubio", "beat", "-i", path]).splitlines()
             if line.strip()]
    intervals = [b - a for a, b in zip(beats, beats[1:]) if b > a]
    return 60 / statistics.median(intervals) if intervals else 0.0


def bpm_tools(path):
    sox = subprocess.Popen(["sox", path, "-t", "raw", "-r", "44100", "-e", "float", "-c", "1",
                            "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = subprocess.run(["bpm", "-m", "50", "-x", "220"], stdin=sox.stdout, capture_output=True,
                         text=True).stdout
    sox.wait()
    try:
        return float(out.split()[0])
    except (IndexError, ValueError):
        return 0.0


def soundstretch(path):
    for line in run(["soundstretch", path, "-bpm"], both=True).splitlines():
        if "Detected BPM rate" in line:
            return float(line.split()[-1])
    return 0.0


TOOLS = [("aubio: median beat interval", "aubio-beat", aubio_beats),
         ("aubio: its own tempo", "aubio-tempo", aubio_tempo),
         ("bpm-tools (50-220)", "bpm", bpm_tools),
         ("soundstretch -bpm", "soundstretch", soundstretch)]


def cached(clipdir, key, name, measure):
    folder = os.path.join(clipdir, "tools", key)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".txt")
    if os.path.exists(path):
        with open(path) as f:
            return float(f.read())
    value = measure(os.path.join(clipdir, name + ".wav"))
    with open(path, "w") as f:
        f.write(f"{value}\n")
    return value


class Score:
    def __init__(self):
        self.clips = self.acc1 = self.acc2 = self.line = 0
        self.ratios = {k: 0 for k in OTHER_RATIOS}
        self.errors = []

    def add(self, estimate, truths, other=0.0):
        self.clips += 1
        self.line += any(within(value, t) for value in (estimate, other) for t in truths)
        right = [t for t in truths if within(estimate, t)]
        if right:
            self.acc1 += 1
            self.errors.append(min(abs(estimate - t) for t in right))
        if any(within(estimate, t, m) for t in truths for m in MIREX):
            self.acc2 += 1
            return
        for label, m in OTHER_RATIOS.items():
            if any(within(estimate, t, m) for t in truths):
                self.ratios[label] += 1
                break

    def row(self):
        if not self.clips:
            return "no clips"
        median = statistics.median(self.errors) if self.errors else float("nan")
        ratios = " ".join(f"{k} {v:2d}" for k, v in self.ratios.items())
        return (f"in the line {100 * self.line / self.clips:5.1f} %  "
                f"Acc1 {self.acc1:3d}/{self.clips:<3d} {100 * self.acc1 / self.clips:5.1f} %  "
                f"Acc2 {self.acc2:3d}/{self.clips:<3d} {100 * self.acc2 / self.clips:5.1f} %  "
                f"{ratios}  median |error| where Acc1 {median:.3f} BPM")


def main():
    args = sys.argv[1:]
    part = "all"
    if "--part" in args:
        i = args.index("--part")
        part = args[i + 1]
        del args[i:i + 2]
    failures = "--failures" in args
    args = [a for a in args if a != "--failures"]
    clipdir, estimates_path = args
    ours = {}
    with open(estimates_path) as f:
        for line in f:
            words = line.split()
            if len(words) == 5:
                ours[words[0]] = (float(words[1]), float(words[2]))
    clips = []
    with open(os.path.join(clipdir, "corpus.txt")) as f:
        for line in f:
            name, truth, alternative, split, kind, source = line.split()
            if part != "all" and split != part:
                continue
            truths = [float(truth)] + ([float(alternative)] if float(alternative) > 0 else [])
            clips.append((name, truths, split, kind, source))
    kinds = sorted({c[3] for c in clips}) + [FAST]
    methods = [("Tempivo", None)] + [(label, (key, fn)) for label, key, fn in TOOLS]
    table = {}
    unsure = Score()
    second_right = 0
    failed = []
    for name, truths, split, kind, source in clips:
        for label, tool in methods:
            other = 0.0
            if tool is None:
                estimate, other = ours.get(name, (0.0, 0.0))
                if other > 0:
                    unsure.add(estimate, truths)
                    second_right += any(within(other, t) for t in truths)
                if failures and not any(within(estimate, t) for t in truths):
                    failed.append(f"  {name:58s} truth {truths[0]:7.2f}"
                                  f"{f' ({truths[1]:.2f})' if len(truths) > 1 else '':10s} "
                                  f"got {estimate:7.2f} (or {other:.1f}) ratio "
                                  f"{estimate / truths[0] if estimate else 0:.3f}")
            else:
                estimate = cached(clipdir, tool[0], name, tool[1])
            fast = [FAST] if 160 <= truths[0] <= 250 else []
            for group in [kind, "all"] + fast:
                table.setdefault((label, group), Score()).add(estimate, truths, other)
    pieces = len({c[0].split("@")[0] for c in clips})
    print(f"Real-music corpus, part {part}: {len(clips)} clips of {pieces} pieces")
    unread = [c[0] for c in clips if c[0] not in ours]
    if unread:  # scored as misses: a broken estimates file must not pass unseen
        print(f"WARNING: no estimate of {len(unread)} clips, counted as misses: "
              f"{' '.join(unread[:5])}{' ...' if len(unread) > 5 else ''}")
    for group in kinds + ["all"]:
        if ("Tempivo", group) not in table:
            continue
        count = table[("Tempivo", group)].clips
        print(f"\n{group} ({count} clips)")
        for label, _ in methods:
            print(f"  {label:30s} {table[(label, group)].row()}")
    print(f"\nTempivo's clips shown with a second level ('or ...'): {unsure.clips}; "
          f"of them the first right (Acc1) {unsure.acc1}, the second right {second_right}")
    if failures:
        print("\nTempivo's clips outside Acc1:")
        print("\n".join(failed))


if __name__ == "__main__":
    main()
