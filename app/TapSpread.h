// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

// How evenly the presses of one measurement fell: the standard deviation of the
// intervals between them, kept as running sums so a held-down key costs no memory.
class TapSpread {
public:
    // A press at `tick` that made the meter's count `tapCount`; a count of 0 is
    // the first press of a new measurement.
    void press(uint32_t tick, int32_t tapCount);

    // The sample standard deviation of the intervals in milliseconds, from two
    // intervals (three presses) on.
    std::optional<double> deviation() const;

private:
    uint32_t lastTick_ = 0;
    int64_t intervals_ = 0;
    double mean_ = 0;
    double squares_ = 0; // sum of squared distances from the mean
};
