// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/TimerService.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// The timer service on POSIX threads: one thread per event, sleeping to absolute
// CLOCK_MONOTONIC deadlines, so ticks never drift and a late tick does not move
// the ones after it. Periods missed while a call ran late are skipped, never
// made up in a burst. The calls are made from one controlling thread (and
// timeKillEvent also from an event's own callback) while events run.
class PosixTimerService final : public TimerService {
public:
    static constexpr uint32_t PeriodMin = 1;
    static constexpr uint32_t PeriodMax = 1000000;

    PosixTimerService() = default;
    // Kills every event still set.
    ~PosixTimerService() override;
    PosixTimerService(const PosixTimerService&) = delete;
    PosixTimerService& operator=(const PosixTimerService&) = delete;

    uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size) override;
    // Linux timers need no resolution request; the periods are only counted, so
    // that their pairing can be checked.
    uint32_t timeBeginPeriod(uint32_t period) override;
    uint32_t timeEndPeriod(uint32_t period) override;
    // Only periodic events (TIME_PERIODIC) with a delay within the device's
    // capabilities; anything else, or a thread that cannot be started, yields 0.
    uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, LPTIMECALLBACK callback,
                          uintptr_t user, uint32_t flags) override;
    // Waits for a running call of the event to return, unless called from that
    // call itself: then the event's thread ends once the callback returns, and
    // is joined by the next timeSetEvent or the destructor. Unknown ids are ignored.
    uint32_t timeKillEvent(uint32_t id) override;
    EventTiming eventTiming(uint32_t id) const override;
    void alignEvent(uint32_t id, int64_t firstDeadlineNs, int64_t periodNs) override;

    // Periods begun and not yet ended.
    int outstandingPeriods() const { return periods_.load(); }
    std::size_t activeEvents() const;

private:
    struct Event;
    static void* run(void* event);
    uint32_t nextId();
    // Joins the threads of events killed from their own callbacks that have ended.
    void joinEnded();

    mutable std::mutex mutex_;
    std::map<uint32_t, Event*> events_;
    std::vector<Event*> ended_; // killed from their own callbacks, not yet joined
    uint32_t lastId_ = 0;
    std::atomic<int> periods_{0};
};
