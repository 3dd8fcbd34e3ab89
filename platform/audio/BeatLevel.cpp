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
    1.0, 0.0, 2.0, 0.5, 0.0, 1.0, 0.5, 0.5, 0.0, 1.0, 0.5, 1.0,
};

// The autocorrelation near `lag`, against its value at lag 0.
double at(const std::vector<double>& r, double lag)
{
    if (r.empty() || !(r[0] > 0))
        return 0;
    double peak = OnsetPeriods::peakNear(r, lag);
    return std::isfinite(peak) ? peak / r[0] : 0;
}

// How much more strongly the sound repeats every bar of 2, 3 or 4 beats
// than half a beat either side of it: accents on the downbeats.
double barAccent(const std::vector<double>& r, double period)
{
    double best = 0;
    for (int beats : {2, 3, 4}) {
        double bar = beats * period;
        best = std::max(best, at(r, bar) - (at(r, bar - period / 2) + at(r, bar + period / 2)) / 2);
    }
    return best;
}

std::array<double, kLevelEvidence> evidence(const OnsetRepeats& r, double period, double bpm,
                                            bool tracked)
{
    double octaves = std::log2(bpm / 120);
    return {
        -octaves * octaves,           // 0: the prior, log-normal around 120 BPM
        octaves,                      // 1: ... and its lean to faster or slower
        at(r.full, period),           // 2: the sound repeats every beat
        at(r.full, 2 * period),       // 3: ... and every two
        at(r.full, period / 2),       // 4: something sounds half way
        at(r.low, period),            // 5: kick and bass repeat every beat
        at(r.low, 2 * period),        // 6: ... or every two
        at(r.high, period),           // 7: hi-hats and snare repeat every beat
        at(r.high, period / 2),       // 8: ... or every half beat
        barAccent(r.full, period),    // 9: the beat fits a bar with accents
        barAccent(r.low, period),     // 10: ... on kick and bass too
        tracked ? 1.0 : 0.0,          // 11: the beat tracker followed it
    };
}

} // namespace

double beatLevelReach(double period)
{
    // The slowest level (x1/2) and its bar of 4 and a half beats.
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
        for (size_t i = 0; i < kLevelEvidence; ++i)
            level.likelihood += kWeights[i] * level.evidence[i];
        levels.push_back(level);
    }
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
