// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>

// The program's one clock for beats and ticks: CLOCK_MONOTONIC in nanoseconds.
// The metronome's deadlines, the tick count and the click's speaker clock all
// read it, so their times compare directly.
inline int64_t clockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline int64_t monotonicNs()
{
    return clockNs(CLOCK_MONOTONIC);
}
