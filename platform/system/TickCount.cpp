// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/TickCount.h"

#include "platform/shared/MonotonicClock.h"

uint32_t SystemTickCount::GetTickCount()
{
    return tickAt(monotonicNs());
}

uint32_t SystemTickCount::tickAt(int64_t ns)
{
    // The cast comes after the division, so 4294967296 ms wraps to 0.
    return uint32_t(ns / 1000000);
}
