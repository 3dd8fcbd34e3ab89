// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TapSpread.h"

#include <cmath>

void TapSpread::press(uint32_t tick, int32_t tapCount)
{
    if (tapCount <= 0) {
        *this = TapSpread();
        lastTick_ = tick;
        return;
    }
    // Unsigned, like the meter's span: right across the counter's wrap.
    const double interval = double(uint32_t(tick - lastTick_));
    lastTick_ = tick;
    ++intervals_;
    // Welford's update: no cancellation however many presses.
    const double delta = interval - mean_;
    mean_ += delta / double(intervals_);
    squares_ += delta * (interval - mean_);
}

std::optional<double> TapSpread::deviation() const
{
    if (intervals_ < 2)
        return std::nullopt;
    return std::sqrt(squares_ / double(intervals_ - 1));
}
