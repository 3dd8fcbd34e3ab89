// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/BeatLevel.h"

#include "audio/OnsetPeriods.h"
#include "audio/PeriodSalience.h"

#include <algorithm>
#include <cmath>

namespace {

// Tempo multiples of the tracked pulse that a beat tracker confuses with the
// beat: the octaves, a dotted pulse (x2/3, x3/2) and a dotted-eighth one (x4/3,
// x3/4).
constexpr std::array<double, 7> kMultiples{0.5, 2.0 / 3, 0.75, 1, 4.0 / 3, 1.5, 2};
// Pulses this close are one.
constexpr double kSamePulse = 0.015;

// Weights of the evidence, in the order of evidence() below: a linear score
// whose softmax over the levels is their likelihood. Fitted by
// bench/train-beat-level.py on the main part of the real-music corpus and
// the main set of the clips the benchmark makes, only.
constexpr std::array<double, kLevelEvidence> kWeights{
    1.809, 0.653, 0.989, 0.927, 1.104, 0.294, 0.292, 0.920, 0.717, 0.000, 0.476, 2.933,
};
// Evidence [kFirstRepeat, kLastRepeat] and kSalience are of repeats, weighed
// against the strongest of the levels: music busy on every level repeats
// strongly at all.
constexpr size_t kFirstRepeat = 2;
constexpr size_t kLastRepeat = 9;
constexpr size_t kSalience = 11;

// The autocorrelation near `lag`, against its value at lag 0; no repeat
// counts as none, however far below chance. A lag so short that peakNear's
// window holds lag 0 is no repeat either.
double at(const std::vector<double>& r, double lag)
{
    if (r.empty() || !(r[0] > 0) || lag < 3)
        return 0;
    double peak = OnsetPeriods::peakNear(r, lag);
    return std::isfinite(peak) ? std::max(0.0, peak / r[0]) : 0;
}

// The cross-correlation near `lag`: already normalised.
double following(const std::vector<double>& c, double lag)
{
    double peak = OnsetPeriods::peakNear(c, lag);
    return std::isfinite(peak) ? peak : 0;
}

std::array<double, kLevelEvidence> evidence(const OnsetRepeats& r, const PeriodSalience& salience,
                                            double period, double bpm, bool tracked)
{
    double octaves = std::log2(bpm / 120);
    return {
        -octaves * octaves,               // 0: the prior, log-normal around 120 BPM
        octaves,                          // 1: ... and its lean to faster or slower
        at(r.full, 2 * period),           // 2: the sound repeats every two beats,
        at(r.full, 3 * period),           // 3: ... every three (a bar of 3)
        at(r.full, 4 * period),           // 4: ... every four (a bar of 4)
        at(r.low, period),                // 5: kick and bass repeat every beat
        at(r.low, 2 * period),            // 6: ... or every two
        at(r.high, period),               // 7: hi-hats and snare repeat every beat
        at(r.high, period / 2),           // 8: ... and every half beat
        following(r.highThenLow, period), // 9: a kick a beat after the snare
        tracked ? 1.0 : 0.0,              // 10: the beat tracker followed it
        salience.at(period),              // 11: all bands repeat at 1-4 beats
    };
}

} // namespace

double secondBeatLevel(const std::vector<BeatLevel>& levels)
{
    if (levels.empty())
        return 0;
    const BeatLevel& first = levels.front();
    for (const BeatLevel& level : levels) {
        const double octaves = std::abs(std::log2(level.bpm / first.bpm));
        if (octaves <= std::log2(1.04)) // the first level, or a pulse within 4 % of it
            continue;
        const bool octave = std::abs(octaves - 1) <= std::log2(1.04);
        if (level.likelihood >=
            (octave ? kOctaveNearlyAsLikely : kNearlyAsLikely) * first.likelihood)
            return level.bpm;
    }
    return 0;
}

double beatLevelReach(double period)
{
    // A bar of four beats and the window peakNear looks in.
    return std::max(4 * period, double(PeriodSalience::reach(period))) + 4;
}

std::vector<BeatLevel> weighBeatLevels(const OnsetRepeats& repeats, const PeriodSalience& salience,
                                       const PulseCandidate& tracked,
                                       const std::vector<PulseCandidate>& strongest)
{
    std::vector<BeatLevel> levels;
    auto weigh = [&](double period, double bpm, bool isTracked) {
        if (bpm < kSlowestLevel || bpm > kFastestLevel)
            return;
        for (const BeatLevel& level : levels)
            if (std::abs(level.bpm / bpm - 1) < kSamePulse)
                return;
        BeatLevel level;
        level.multiple = bpm / tracked.bpm;
        level.bpm = bpm;
        level.evidence = evidence(repeats, salience, period, bpm, isTracked);
        levels.push_back(level);
    };
    for (double multiple : kMultiples)
        weigh(tracked.period / multiple, tracked.bpm * multiple, multiple == 1);
    for (const PulseCandidate& pulse : strongest)
        weigh(pulse.period, pulse.bpm, false);

    auto normalise = [&](size_t i) {
        double top = 0;
        for (const BeatLevel& level : levels)
            top = std::max(top, std::abs(level.evidence[i]));
        if (top > 0)
            for (BeatLevel& level : levels)
                level.evidence[i] /= top;
    };
    for (size_t i = kFirstRepeat; i <= kLastRepeat; ++i)
        normalise(i);
    normalise(kSalience);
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
