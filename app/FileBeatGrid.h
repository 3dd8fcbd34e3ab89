// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Where a playing file's beats fall on CLOCK_MONOTONIC, apart from any timer.

struct FileBeat {
    int64_t beatNs = 0;     // the beat that fell last, or the file's first before it
    int64_t periodNs = 0;   // from it to the next beat
    int64_t downbeatNs = 0; // the beat that begins its bar
};

// For `beats` seconds from the file's start, which reaches the speaker at
// `passStartNs`: the beat at `nowNs`. Past the last beat the beats go on at
// the last one's length. Bars are counted from the file's first beat, in
// `beatsPerBar`. Nothing for fewer than two beats.
std::optional<FileBeat> fileBeatAt(const std::vector<double>& beats, int64_t passStartNs,
                                   int64_t nowNs, int beatsPerBar);

// The metronome keeps 50-200 BPM: the beats it follows of a file shown at
// `bpm` are those of the nearest octave of it in that range (1 inside it; 1/2,
// 1/4... above it; 2, 4... below).
double followedLevel(double bpm);
