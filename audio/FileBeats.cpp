// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBeats.h"

#include "BeatTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// Tracked beats on either side of a beat whose offsets are smoothed together.
constexpr long kSmoothBeats = 8;
// The most a beat's length changes from one to the next where the beats are
// laid past the tracked ones, as a share of the period.
constexpr double kMostDrift = 0.06;
constexpr double kSnapSeconds = 0.035;
constexpr double kFrameLag = 0.25;
// Beats laid past the last tracked one.
constexpr long kBeatsAfter = 4;

double median(std::vector<double> values)
{
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The levels weighed are simple multiples of the tracked pulse, or a period
// the sound repeats at, which lies near one: placed on the simple one, the
// beats stay on the tracked ones instead of sliding past them.
double simpleRatio(double ratio)
{
    for (double simple : {1.0, 2.0, 0.5, 1.5, 2.0 / 3, 4.0 / 3, 0.75, 3.0, 1.0 / 3})
        if (std::abs(ratio / simple - 1) < 0.04)
            return simple;
    return ratio;
}

// The mean onset strength at the beats, each the strongest frame within
// about 20 ms of it.
double strengthAt(const std::vector<double>& beats, const std::vector<float>& onsets,
                  double framesPerSecond)
{
    const long reach = std::max(1L, std::lround(0.02 * framesPerSecond));
    double sum = 0;
    for (double beat : beats) {
        const long frame = std::lround(beat * framesPerSecond);
        float strongest = 0;
        for (long f = std::max(0L, frame - reach); f <= frame + reach && f < long(onsets.size()); ++f)
            strongest = std::max(strongest, onsets[size_t(f)]);
        sum += strongest;
    }
    return beats.empty() ? 0 : sum / double(beats.size());
}

// How many of the tracked beats the level's beats may start on, for a
// level whose beat lasts a/b tracked beats: `a` (2 for half the tempo, 3 for
// two thirds, 1 for double).
long startsOfLevel(double period)
{
    for (long b = 1; b <= 4; ++b)
        if (std::abs(double(b) * period - std::round(double(b) * period)) < 1e-6)
            return std::lround(double(b) * period);
    return 1;
}

// The running median of the offsets over kSmoothBeats places either side.
std::vector<double> runningMedian(const std::vector<long>& place, const std::vector<double>& offset)
{
    std::vector<double> smooth(place.size());
    for (size_t i = 0; i < place.size(); ++i) {
        const auto from = std::lower_bound(place.begin(), place.end(), place[i] - kSmoothBeats);
        const auto to = std::upper_bound(place.begin(), place.end(), place[i] + kSmoothBeats);
        smooth[i] = median({offset.begin() + (from - place.begin()),
                            offset.begin() + (to - place.begin())});
    }
    return smooth;
}

// A least-squares line through the offsets within kSmoothBeats places of
// place i: its value there, and its slope (held to kMostDrift of the period).
// Unlike a median it is not pulled inwards by a drift at the first or last beats.
struct Line {
    double value;
    double slope;
};
Line fitAround(const std::vector<long>& place, const std::vector<double>& offset, size_t i,
               double period)
{
    const size_t from = size_t(std::lower_bound(place.begin(), place.end(), place[i] - kSmoothBeats) -
                               place.begin());
    const size_t to = size_t(std::upper_bound(place.begin(), place.end(), place[i] + kSmoothBeats) -
                             place.begin());
    double meanPlace = 0, meanOffset = 0;
    for (size_t j = from; j < to; ++j) {
        meanPlace += double(place[j]);
        meanOffset += offset[j];
    }
    meanPlace /= double(to - from);
    meanOffset /= double(to - from);
    double squares = 0, products = 0;
    for (size_t j = from; j < to; ++j) {
        squares += (double(place[j]) - meanPlace) * (double(place[j]) - meanPlace);
        products += (double(place[j]) - meanPlace) * (offset[j] - meanOffset);
    }
    const double slope =
        std::clamp(squares > 0 ? products / squares : 0.0, -kMostDrift * period, kMostDrift * period);
    return {meanOffset + slope * (double(place[i]) - meanPlace), slope};
}

// Each tracked beat moved onto the strongest onset within kSnapSeconds of
// it, placed between frames by a parabola through the peak and its two
// neighbours: a tracker's beats fall on whole frames and often a frame or
// two off the attack. A frame's onset is heard kFrameLag frames after its
// start (the analysis window reaches over the next frame).
std::vector<double> snapped(const std::vector<double>& tracked, const std::vector<float>& onsets,
                            double framesPerSecond)
{
    if (onsets.size() < 3 || !(framesPerSecond > 0))
        return tracked;
    const long reach = std::max(1L, std::lround(kSnapSeconds * framesPerSecond));
    const long last = long(onsets.size()) - 2;
    std::vector<double> beats;
    for (double beat : tracked) {
        const long frame = std::lround(beat * framesPerSecond - kFrameLag);
        long peak = -1;
        for (long f = std::max(1L, frame - reach); f <= std::min(last, frame + reach); ++f)
            if (peak < 0 || onsets[size_t(f)] > onsets[size_t(peak)])
                peak = f;
        if (peak < 0 || !(onsets[size_t(peak)] > 0)) {
            beats.push_back(beat);
            continue;
        }
        const double before = onsets[size_t(peak - 1)], at = onsets[size_t(peak)],
                     after = onsets[size_t(peak + 1)];
        const double curve = before - 2 * at + after;
        const double shift = curve < 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0;
        beats.push_back((double(peak) + shift + kFrameLag) / framesPerSecond);
    }
    return beats;
}

} // namespace

std::vector<double> detectedBeats(const std::vector<double>& tracked, double trackedBpm,
                                  double bpm, const std::vector<float>& onsets,
                                  double framesPerSecond)
{
    if (tracked.size() < 4 || !(trackedBpm > 0) || !(bpm > 0))
        return {};
    const double period = 60 / trackedBpm;
    // The phase most of the beats around each one keep (their mean on the
    // circle of one period: beats on the off-beats, half a period away, take
    // from it rather than pull it), followed from beat to beat so that a
    // drift, or a tracker that moves to another phase for good, carries the
    // count of places with it. A beat a quarter period or more off its
    // phase is left out, and so is a second beat on one place.
    const std::vector<double> beats = snapped(tracked, onsets, framesPerSecond);
    const double turn = 2 * M_PI / period;
    std::vector<long> place;
    std::vector<double> offset;
    double unwrapped = 0;
    size_t from = 0, to = 0;
    double sumCos = 0, sumSin = 0;
    for (size_t i = 0; i < beats.size(); ++i) {
        for (; to < beats.size() && beats[to] <= beats[i] + kSmoothBeats * period; ++to) {
            sumCos += std::cos(turn * beats[to]);
            sumSin += std::sin(turn * beats[to]);
        }
        for (; beats[from] < beats[i] - kSmoothBeats * period; ++from) {
            sumCos -= std::cos(turn * beats[from]);
            sumSin -= std::sin(turn * beats[from]);
        }
        const double angle = std::atan2(sumSin, sumCos);
        if (i == 0) {
            unwrapped = angle;
        } else {
            unwrapped += std::remainder(angle - unwrapped, 2 * M_PI);
        }
        const double phase = unwrapped / turn; // seconds, on the grid's beat 0
        if (std::abs(std::remainder(beats[i] - phase, period)) >= period / 4)
            continue;
        const long k = std::lround((beats[i] - phase) / period);
        if (!place.empty() && k <= place.back())
            continue;
        place.push_back(k);
        offset.push_back(beats[i] - double(k) * period);
    }
    if (place.size() < 4)
        return {};
    // The off-beats' offsets lie a quarter period or more off the running
    // median: they are left out before the offsets are smoothed.
    const std::vector<double> rough = runningMedian(place, offset);
    std::vector<long> keptPlace;
    std::vector<double> keptOffset;
    for (size_t i = 0; i < place.size(); ++i)
        if (std::abs(offset[i] - rough[i]) < period / 4) {
            keptPlace.push_back(place[i]);
            keptOffset.push_back(offset[i]);
        }
    if (keptPlace.size() < 4)
        return {};
    place = std::move(keptPlace);
    const size_t n = place.size();
    std::vector<double> smooth(n);
    for (size_t i = 0; i < n; ++i)
        smooth[i] = fitAround(place, keptOffset, i, period).value;
    // Outside the tracked places the offsets go on as they ran over the
    // nearest bars, so that a drifting start or end keeps its drift.
    const double startSlope = fitAround(place, keptOffset, 0, period).slope;
    const double endSlope = fitAround(place, keptOffset, n - 1, period).slope;
    // Between two tracked places the offset runs evenly.
    const auto offsetAt = [&](long k) {
        const auto after = std::lower_bound(place.begin(), place.end(), k);
        if (after == place.begin())
            return smooth.front() + startSlope * double(k - place.front());
        if (after == place.end())
            return smooth.back() + endSlope * double(k - place.back());
        const size_t j = size_t(after - place.begin());
        const double share = double(k - place[j - 1]) / double(place[j] - place[j - 1]);
        return smooth[j - 1] + share * (smooth[j] - smooth[j - 1]);
    };
    long first = place.front();
    while (double(first - 1) * period + offsetAt(first - 1) >= 0)
        --first;
    std::vector<double> grid;
    for (long k = first; k <= place.back() + kBeatsAfter; ++k)
        grid.push_back(double(k) * period + offsetAt(k));
    const double ratio = simpleRatio(bpm / trackedBpm);
    if (onsets.empty() || !(framesPerSecond > 0))
        return beatsAtRatio(grid, ratio);
    std::vector<double> best = beatsAtRatio(grid, ratio);
    double bestStrength = strengthAt(best, onsets, framesPerSecond);
    for (long start = 1; start < startsOfLevel(1 / ratio) && start < long(grid.size()); ++start) {
        std::vector<double> beats =
            beatsAtRatio({grid.begin() + start, grid.end()}, ratio);
        // The beats before the start, at the level's length, as the first phase has them.
        const double length = beats.size() > 1 ? beats[1] - beats[0] : 0;
        while (length > 0 && beats.front() - length >= 0)
            beats.insert(beats.begin(), beats.front() - length);
        if (const double strength = strengthAt(beats, onsets, framesPerSecond);
            strength > bestStrength) {
            bestStrength = strength;
            best = std::move(beats);
        }
    }
    return best;
}
