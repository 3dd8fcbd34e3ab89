// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, unsigned 32-bit, wrapping at 2^32.
// Differences are taken modulo 2^32.
class TickCount {
public:
    virtual ~TickCount() = default;
    virtual uint32_t GetTickCount() = 0;
};

// CLOCK_MONOTONIC in milliseconds.
class SystemTickCount final : public TickCount {
public:
    uint32_t GetTickCount() override;
    // The tick that GetTickCount gave at `monotonicNs`, a CLOCK_MONOTONIC time:
    // a moment read elsewhere (another process, an input event) on the same count.
    static uint32_t tickAt(int64_t monotonicNs);
};
