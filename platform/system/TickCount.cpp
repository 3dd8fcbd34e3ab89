// SPDX-License-Identifier: GPL-3.0-or-later
#include "TickCount.h"

#include "MonotonicClock.h"

uint32_t SystemTickCount::GetTickCount()
{
    return uint32_t(monotonicNs() / 1000000);
}
