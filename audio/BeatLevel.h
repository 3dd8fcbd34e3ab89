// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Which of the pulses related to the tracked one is the beat a musician
// taps: the tracked pulse itself or one at x1/2, x2/3, x3/4, x4/3, x3/2 or x2
// of its tempo. Each level is weighed on evidence one can name (see
// BeatLevel.cpp): a tempo prior, whether the sound repeats every bar of 2, 3
// or 4 of its beats, how strongly its low (kick, bass) and its high (hi-hat,
// snare) onsets repeat every beat, half beat or two beats, whether a kick
// follows a snare by a beat, and which level the beat tracker followed.

inline constexpr size_t kLevelEvidence = 11;

struct BeatLevel {
    double multiple = 1; // of the tracked tempo
    double bpm = 0;
    std::array<double, kLevelEvidence> evidence{};
    double likelihood = 0; // of the levels weighed, summing to 1
};

// The onset strength's autocorrelations (whole band, low, high), each from
// lag 0, in analysis frames, and how the low band follows the high one
// (normalised by the square root of the two bands' powers).
struct OnsetRepeats {
    const std::vector<double>& full;
    const std::vector<double>& low;
    const std::vector<double>& high;
    const std::vector<double>& highThenLow;
};

// The levels of the tracked pulse (`period` frames, `bpm`), most likely
// first. Only levels whose repeats the autocorrelations reach are weighed.
std::vector<BeatLevel> weighBeatLevels(const OnsetRepeats& repeats, double period, double bpm);

// How much longer, in frames, the autocorrelations must reach for that.
double beatLevelReach(double period);
