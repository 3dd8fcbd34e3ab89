// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/TickCount.h"

// A clock that shows what the test sets.
class FakeTickCount final : public TickCount {
public:
    uint32_t now = 0;
    int reads = 0;
    uint32_t GetTickCount() override
    {
        ++reads;
        return now;
    }
};
