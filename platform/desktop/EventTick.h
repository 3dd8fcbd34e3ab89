// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/MonotonicClock.h"

#include <cstdint>

// The tick (CLOCK_MONOTONIC in milliseconds, as the tick count) of an input
// event stamped in milliseconds by the display server or the desktop: its own
// time when it lies within ten seconds before now, as on a local server that
// stamps from CLOCK_MONOTONIC; otherwise (another clock, another machine's
// server) now's tick, the moment it arrived.
inline uint32_t eventTick(uint32_t eventMs)
{
    constexpr int32_t sameClockMs = 10000;
    const auto now = uint32_t(monotonicNs() / 1000000);
    const auto age = int32_t(now - eventMs);
    return age >= 0 && age < sameClockMs ? eventMs : now;
}
