// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TapPhase.h"

#include <cmath>

// Fits a straight line through tap times as they arrive, then places a point of it on the
// monotonic clock. Each press updates the means and co-moments, lastBeatMs reads the line at the
// last press, and tickTimeNs converts the result.
void TapPhase::press(uint32_t tick, int32_t tapCount)
{
    if (tapCount <= 0) {
        *this = TapPhase();
        firstTick_ = tick;
    }
    const double number = double(tapCount < 0 ? 0 : tapCount);
    // Unsigned, like the meter's span: right across the counter's wrap.
    const double ms = double(uint32_t(tick - firstTick_));
    ++presses_;
    lastNumber_ = number;
    const double dNumber = number - meanNumber_;
    meanNumber_ += dNumber / double(presses_);
    meanMs_ += (ms - meanMs_) / double(presses_);
    numberSquares_ += dNumber * (number - meanNumber_);
    products_ += dNumber * (ms - meanMs_);
}

std::optional<double> TapPhase::lastBeatMs() const
{
    if (presses_ < 2 || !(numberSquares_ > 0))
        return std::nullopt;
    // Presses at 0, 500 and 1030 ms have mean 510 and slope 1030 / 2 = 515, so the last beat falls
    // at 1025.
    return meanMs_ + products_ / numberSquares_ * (lastNumber_ - meanNumber_);
}

int64_t tickTimeNs(uint32_t tick, double msAfter, int64_t nowNs)
{
    const int64_t nowMs = nowNs / 1000000;
    // With the clock at 4294967306 ms, a tick of 4294967290 meets a wrapped 10 and gets age 16.
    const uint32_t age = uint32_t(uint32_t(nowMs) - tick);
    return (nowMs - int64_t(age)) * 1000000 + 500000 + std::llround(msAfter * 1e6);
}
