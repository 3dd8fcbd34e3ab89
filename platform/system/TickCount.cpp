// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/TickCount.h"

#include "platform/shared/MonotonicClock.h"

uint32_t SystemTickCount::GetTickCount()
{
    return uint32_t(monotonicNs() / 1000000);
}
