// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

// Where the presses of one measurement put the beat: a least-squares line
// through the presses' ticks against their numbers, kept as running sums
// (a held-down key costs no memory). Its value at the last press is that
// press's beat, with each press's slip shared out among all of them.
class TapPhase {
public:
    // A press at `tick` that made the meter's count `tapCount`; a count of 0
    // is the first press of a new measurement.
    void press(uint32_t tick, int32_t tapCount);

    // The last press's beat, in milliseconds after the first press's tick;
    // from two presses on.
    std::optional<double> lastBeatMs() const;

private:
    int64_t presses_ = 0;
    uint32_t firstTick_ = 0;
    double lastNumber_ = 0;
    double meanNumber_ = 0, meanMs_ = 0;
    double numberSquares_ = 0, products_ = 0; // co-moments, as Welford's update keeps them
};

// The CLOCK_MONOTONIC time of a point `msAfter` milliseconds after tick
// `tick` of the tick count (CLOCK_MONOTONIC in whole milliseconds, wrapping at
// 2^32), read from the clock now, `nowNs`: the tick is taken as the middle of
// its millisecond. Right across the counter's wrap, for ticks in the last
// 49 days.
int64_t tickTimeNs(uint32_t tick, double msAfter, int64_t nowNs);
