// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeatLevel.h"

#include "OnsetPeriods.h"

#include <algorithm>
#include <cmath>

namespace {

// Tempo multiples of the tracked pulse that a beat tracker confuses with the
// beat: the octaves, a dotted pulse (x2/3, x3/2) and a dotted-eighth one (x4/3,
// x3/4).
constexpr std::array<double, 7> kMultiples{0.5, 2.0 / 3, 0.75, 1, 4.0 / 3, 1.5, 2};
constexpr double kSlowest = 40;
constexpr double kFastest = 250;

// Weights of the evidence, in the order of evidence() below: a linear score
// whose softmax over the levels is their likelihood. Fitted by
// bench/train-beat-level.py on the main part of the real-music corpus only.
constexpr std::array<double, kLevelEvidence> kWeights{
    1.648, 0.379, 0.722, 1.605, 1.192, 0.417, 0.194, 1.824, 0.595, 0.649, 0.642,
};
// Evidence [kFirstRepeat, kLastRepeat] is of repeats, weighed against the
// strongest of the levels: music busy on every level repeats strongly at all.
constexpr size_t kFirstRepeat = 2;
constexpr size_t kLastRepeat = 9;

// The autocorrelation near `lag`, against its value at lag 0.
double at(const std::vector<double>& r, double lag)
{
    if (r.empty() || !(r[0] > 0))
        return 0;
    double peak = OnsetPeriods::peakNear(r, lag);
    return std::isfinite(peak) ? peak / r[0] : 0;
}

// The cross-correlation near `lag`: already normalised.
double following(const std::vector<double>& c, double lag)
{
    double peak = OnsetPeriods::peakNear(c, lag);
    return std::isfinite(peak) ? peak : 0;
}

std::array<double, kLevelEvidence> evidence(const OnsetRepeats& r, double period, double bpm,
                                            bool tracked)
{
    double octaves = std::log2(bpm / 120);
    return {
        -octaves * octaves,                // 0: the prior, log-normal around 120 BPM
        octaves,                           // 1: ... and its lean to faster or slower
        at(r.full, 2 * period),            // 2: the sound repeats every two beats,
        at(r.full, 3 * period),            // 3: ... every three (a bar of 3)
        at(r.full, 4 * period),            // 4: ... every four (a bar of 4)
        at(r.low, period),                 // 5: kick and bass repeat every beat
        at(r.low, 2 * period),             // 6: ... or every two
        at(r.high, period),                // 7: hi-hats and snare repeat every beat
        at(r.high, period / 2),            // 8: ... and every half beat
        following(r.highThenLow, period),  // 9: a kick a beat after the snare
        tracked ? 1.0 : 0.0,               // 10: the beat tracker followed it
    };
}

} // namespace

double beatLevelReach(double period)
{
    // The slowest level (x1/2) and its bar of four beats and a half.
    return 2 * period * 4.5 + 4;
}

std::vector<BeatLevel> weighBeatLevels(const OnsetRepeats& repeats, double period, double bpm)
{
    std::vector<BeatLevel> levels;
    for (double multiple : kMultiples) {
        BeatLevel level;
        level.multiple = multiple;
        level.bpm = bpm * multiple;
        if (level.bpm < kSlowest || level.bpm > kFastest)
            continue;
        level.evidence = evidence(repeats, period / multiple, level.bpm, multiple == 1);
        levels.push_back(level);
    }
    for (size_t i = kFirstRepeat; i <= kLastRepeat; ++i) {
        double strongest = 0;
        for (const BeatLevel& level : levels)
            strongest = std::max(strongest, std::abs(level.evidence[i]));
        if (strongest > 0)
            for (BeatLevel& level : levels)
                level.evidence[i] /= strongest;
    }
    for (BeatLevel& level : levels)
        for (size_t i = 0; i < kLevelEvidence; ++i)
            level.likelihood += kWeights[i] * level.evidence[i];
    double top = -HUGE_VAL;
    for (const BeatLevel& level : levels)
        top = std::max(top, level.likelihood);
    double sum = 0;
    for (BeatLevel& level : levels)
        sum += level.likelihood = std::exp(level.likelihood - top);
    for (BeatLevel& level : levels)
        level.likelihood /= sum;
    std::sort(levels.begin(), levels.end(),
              [](const BeatLevel& a, const BeatLevel& b) { return a.likelihood > b.likelihood; });
    return levels;
}
