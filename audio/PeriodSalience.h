// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// How strongly the sound repeats at a period and at its first few multiples,
// over several onset features at once (the whole band, the low and the high
// band): a measure of each period that does not depend on the beat tracker.
// Its strongest periods are the tempo's candidates beside the tracked one,
// so that a tracker locked on a pulse that is no simple ratio of the beat
// (x1.17, x0.84) does not decide the tempo alone. Periods are in frames.
class PeriodSalience {
public:
    // Each autocorrelation from lag 0; one that is empty or flat counts nothing.
    explicit PeriodSalience(const std::vector<const std::vector<double>*>& repeats);

    // The mean over the features of their repeats at 1 to kMultiples times
    // `period`, each against the feature's value at lag 0: 0 to 1.
    double at(double period) const;
    // The strongest local maxima of `at` over periods from `shortest` to
    // `longest`, on a grid of 36 steps an octave, strongest first (of a flat
    // top, its shortest period).
    std::vector<double> peaks(double shortest, double longest, size_t count) const;
    // How far the autocorrelations must reach for `at(longest)`.
    static size_t reach(double longest);

    static constexpr int kMultiples = 4;

private:
    std::vector<const std::vector<double>*> repeats_;
};
