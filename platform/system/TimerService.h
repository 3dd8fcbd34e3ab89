// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The periodic timer service the metronome's timer component runs on: the five
// operations of a multimedia timer device.
struct TIMECAPS {
    uint32_t wPeriodMin;
    uint32_t wPeriodMax;
};

// Called each period on the service's own thread with the event id, a message
// (always 0), the user data given to timeSetEvent and two reserved values.
using LPTIMECALLBACK = void (*)(uint32_t uTimerID, uint32_t uMsg, uintptr_t dwUser, uintptr_t dw1,
                                uintptr_t dw2);

inline constexpr uint32_t TIME_PERIODIC = 1;

// When an event's calls are due: the first at firstDeadlineNs (CLOCK_MONOTONIC),
// then every periodNs.
struct EventTiming {
    int64_t firstDeadlineNs;
    int64_t periodNs;
};

// The first point of the grid first + k × period (k any integer) after `afterNs`.
inline int64_t firstOnGrid(int64_t firstNs, int64_t periodNs, int64_t afterNs)
{
    int64_t k = (afterNs - firstNs) / periodNs;
    if (firstNs + k * periodNs <= afterNs)
        ++k;
    else if (firstNs + (k - 1) * periodNs > afterNs)
        --k;
    return firstNs + k * periodNs;
}

class TimerService {
public:
    virtual ~TimerService() = default;
    // Fills in the smallest and largest period, in milliseconds. Returns 0.
    virtual uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size) = 0;
    // A standing request for a resolution of `period` ms or finer, withdrawn by one
    // timeEndPeriod with the same value.
    virtual uint32_t timeBeginPeriod(uint32_t period) = 0;
    virtual uint32_t timeEndPeriod(uint32_t period) = 0;
    // Sets a periodic event: `callback` runs every `delay` ms, the first call one
    // period after this returns, one call at a time, on the service's thread.
    // Returns the event's id (nonzero), or 0 when no event can be set.
    virtual uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, LPTIMECALLBACK callback,
                                  uintptr_t user, uint32_t flags) = 0;
    // Cancels the event. Once this returns, no call of that event starts or is
    // still running (unless it is called from that event's own callback).
    virtual uint32_t timeKillEvent(uint32_t id) = 0;
    // The deadlines of event `id`, so that other outputs can follow its beat.
    // Zeros for an id that is not set.
    virtual EventTiming eventTiming(uint32_t id) const = 0;
    // Moves event `id` onto the grid firstDeadlineNs + k × periodNs (k any
    // integer), so that it follows an outside beat: the next call comes at the
    // first point of that grid that is ahead and at least half a period after
    // the call before, and eventTiming tells the new grid. Ignored for an id
    // that is not set or a period that is not positive.
    virtual void alignEvent(uint32_t id, int64_t firstDeadlineNs, int64_t periodNs) = 0;
};
