#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fits the weights of the beat level's evidence (kWeights in
audio BeatLevel.cpp) on the MAIN part of the real-music corpus, and on the
main set of the clips make-tempo-clips.py renders when given, only; the
held-out part and the other clip sets are left for judging the result
(run-filetempo --real heldout, run-filetempo --set heldout|check).

Usage: train-beat-level.py CLIPDIR ESTIMATES [SETDIR SETESTIMATES]
ESTIMATES is what `bench_filetempo --list` printed for CLIPDIR/corpus.txt
(with its "# ..." lines of evidence per level), SETESTIMATES the same for
SETDIR/clips.txt. The model is a conditional logit: each level's score is
the weighted sum of its evidence, the levels' likelihoods its softmax, and
the fit maximises the likelihood of the levels within 4 % of the truth (for
x/8 meters also of the dotted-quarter beat), with a small ridge penalty so
that no weight grows on a handful of clips. Every weight but the prior's
lean (evidence 1) is kept at 0 or above: each piece of evidence counts for a
level, never against it. Prints the weights as C++.
"""
import hashlib
import os
import sys

import numpy as np

RIDGE = 0.001
STEPS = 4000
FREE = {1}  # the lean may go either way


def fit(groups):
    features = groups[0][0].shape[1]
    w = np.zeros(features)
    m = np.zeros(features)
    v = np.zeros(features)
    bounded = np.array([i not in FREE for i in range(features)])
    for step in range(1, STEPS + 1):
        grad = 2 * RIDGE * w
        for x, right, _ in groups:
            s = x @ w
            p = np.exp(s - s.max())
            p /= p.sum()
            q = p * right
            q /= q.sum()
            grad -= x.T @ (q - p) / len(groups)
        m = 0.9 * m + 0.1 * grad
        v = 0.999 * v + 0.001 * grad * grad
        w -= 0.05 * (m / (1 - 0.9 ** step)) / (np.sqrt(v / (1 - 0.999 ** step)) + 1e-8)
        w[bounded] = np.maximum(w[bounded], 0)
    return w


def levels_of(estimates):
    levels = {}
    with open(estimates) as f:
        for line in f:
            if line.startswith("# "):
                words = line.split()
                levels.setdefault(words[1], []).append([float(w) for w in words[3:]])
    return levels


def groups_of(levels, truths, folded):
    groups = []
    for name, rows in levels.items():
        if name not in truths:
            continue
        x = np.array([r[1:] for r in rows])
        right = np.array([any(abs(r[0] - t) <= 0.04 * t for t in truths[name]) for r in rows])
        piece = name.split("@")[0]
        fold = int(hashlib.sha1(piece.encode()).hexdigest(), 16) // 3 % 2 if folded else -1
        if right.any():
            groups.append((x, right, fold))
    return groups


def main():
    clipdir, estimates = sys.argv[1:3]
    truths = {}
    with open(os.path.join(clipdir, "corpus.txt")) as f:
        for line in f:
            name, truth, alternative, split, _, _ = line.split()
            if split == "main":
                truths[name] = [float(truth)] + ([float(alternative)] if float(alternative) else [])
    groups = groups_of(levels_of(estimates), truths, True)
    print(f"{len(groups)} main clips with a right level among those weighed", file=sys.stderr)
    made = []
    if len(sys.argv) > 4:
        setdir, set_estimates = sys.argv[3:5]
        with open(os.path.join(setdir, "clips.txt")) as f:
            made_truths = {line.split()[0]: [float(line.split()[1])] for line in f if line.strip()}
        made = groups_of(levels_of(set_estimates), made_truths, False)
        print(f"{len(made)} made clips with a right level among those weighed", file=sys.stderr)
    w = fit(groups + made)
    hits = sum(bool(right[np.argmax(x @ w)]) for x, right, _ in groups)
    print(f"right level first on {hits} of {len(groups)} main clips (fitted on them)",
          file=sys.stderr)
    # Two folds of the main part, by piece: each fitted on the other (and the
    # made clips), for a fair figure before the held-out part is looked at.
    cross = 0
    for fold in (0, 1):
        w_fold = fit([g for g in groups if g[2] != fold] + made)
        cross += sum(bool(right[np.argmax(x @ w_fold)]) for x, right, f in groups if f == fold)
    print(f"right level first on {cross} of {len(groups)} main clips (two folds, each "
          f"fitted on the other)", file=sys.stderr)
    print("constexpr std::array<double, kLevelEvidence> kWeights{")
    print("    " + ", ".join(f"{value:.3f}" for value in w) + ",")
    print("};")


if __name__ == "__main__":
    main()
