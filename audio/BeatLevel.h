// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class PeriodSalience;

// Which pulse is the beat a musician taps: one of the pulses related to the
// tracked one (x1/2, x2/3, x3/4, x1, x4/3, x3/2 or x2 of its tempo), or a
// period at which the sound repeats strongly whatever the tracker followed.
// Each is weighed on evidence one can name (see BeatLevel.cpp): a tempo
// prior, whether the sound repeats every bar of 2, 3 or 4 of its beats, how
// strongly its low (kick, bass) and its high (hi-hat, snare) onsets repeat
// every beat, half beat or two beats, whether a kick follows a snare by a
// beat, which level the beat tracker followed, and how strongly the sound
// repeats at the period and its multiples.

inline constexpr size_t kLevelEvidence = 12;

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

// A pulse to weigh: its period in frames and its tempo.
struct PulseCandidate {
    double period = 0;
    double bpm = 0;
};

// The levels of the tracked pulse (`tracked`) and the periods the sound
// repeats at most strongly (`strongest`), most likely first. Pulses closer
// than a percent and a half are weighed once, as the first of them.
std::vector<BeatLevel> weighBeatLevels(const OnsetRepeats& repeats, const PeriodSalience& salience,
                                       const PulseCandidate& tracked,
                                       const std::vector<PulseCandidate>& strongest);

// The level the tempo's line names beside the first of `levels` (most likely
// first), or 0. A level an octave away (x2, x1/2) is named when it is at
// least kOctaveNearlyAsLikely as likely as the first: the evidence tells the
// octave of fast music worst, and a line naming both is right either way.
// Another level (x2/3, x3/2...) is named when nearly as likely as the first.
// On the main part of the real-music benchmark, the octave at a tenth names
// the truth on 91 % of clips (81 % at 0.6), with a second value on 63 % of
// them (8 %), and on every piece written at 160-250 BPM (57 %).
double secondBeatLevel(const std::vector<BeatLevel>& levels);
inline constexpr double kNearlyAsLikely = 0.6;
inline constexpr double kOctaveNearlyAsLikely = 0.1;

// The slowest and fastest levels weighed, in BPM.
inline constexpr double kSlowestLevel = 40;
inline constexpr double kFastestLevel = 250;
// How far the autocorrelations must reach to weigh a level of `period` frames.
double beatLevelReach(double period);
