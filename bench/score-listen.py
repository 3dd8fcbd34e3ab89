#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scores heard tempos on the real-music corpus the MIREX way (Acc1: within 4 %
of the truth, or of the dotted-quarter beat in x/8; Acc2: also x2, x3, x1/2,
x1/3), for the heard tempo, aubio's own online tempo of the same sound, and
the file's tempo measured on the whole file (the offline ceiling).

Usage: score-listen.py CORPUS_TXT ESTIMATES
ESTIMATES: lines "name heard other aubio_online file_tempo" (listentempo, or
run-listen's live readings in the same form).
"""
import importlib.util
import os
import sys

# The file-tempo scorer's rules, shared: its file name has a dash, so it is
# loaded by path.
_scorer = importlib.util.spec_from_file_location(
    "score_filetempo", os.path.join(os.path.dirname(os.path.abspath(__file__)), "score-filetempo.py"))
score = importlib.util.module_from_spec(_scorer)
_scorer.loader.exec_module(score)


def main():
    corpus_txt, estimates_path = sys.argv[1:3]
    truths = {}
    with open(corpus_txt) as f:
        for line in f:
            name, truth, alternative, _split, _kind, _source = line.split()
            truths[name] = [float(truth)] + ([float(alternative)] if float(alternative) > 0 else [])
    columns = {"heard (Tempivo, online)": 1, "aubio online, same sound": 3,
               "file tempo (offline ceiling)": 4}
    table = {label: score.Score() for label in columns}
    misses = []
    with open(estimates_path) as f:
        for line in f:
            words = line.split()
            if len(words) != 5 or words[0] not in truths:
                continue
            for label, column in columns.items():
                other = float(words[2]) if column == 1 else 0.0
                table[label].add(float(words[column]), truths[words[0]], other)
            if not any(score.within(float(words[1]), t) for t in truths[words[0]]):
                misses.append(f"  {words[0]:50s} truth {truths[words[0]][0]:7.2f} heard {words[1]}")
    for label, row in table.items():
        print(f"  {label:30s} {row.row()}")
    if "--misses" in sys.argv:
        print("\n".join(misses))


if __name__ == "__main__":
    main()
