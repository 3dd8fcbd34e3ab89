// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/TimerService.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <mutex>

// A timer service that runs nothing by itself: it records every call in a log
// ("begin 300", "set 300 300", "kill 1", "end 300", "align 2 1000 500") and calls an event's
// callback only when a test fires it. Ticks may be fired from another thread;
// like the real service, timeKillEvent waits for a tick that is being fired.
class FakeTimerService : public TimerService {
public:
    // What timeGetDevCaps reports; set before a component is created.
    TIMECAPS caps{1, 1000000};
    // While true, timeSetEvent logs the call and yields 0.
    bool failSetEvent = false;

    uint32_t timeGetDevCaps(TIMECAPS* out, uint32_t size) override
    {
        if (size >= sizeof(TIMECAPS))
            *out = caps;
        return 0;
    }

    uint32_t timeBeginPeriod(uint32_t period) override
    {
        std::lock_guard lock(state_);
        log_ << QStringLiteral("begin %1").arg(period);
        ++periods_[period];
        return 0;
    }

    uint32_t timeEndPeriod(uint32_t period) override
    {
        std::lock_guard lock(state_);
        log_ << QStringLiteral("end %1").arg(period);
        if (--periods_[period] == 0)
            periods_.erase(period);
        return 0;
    }

    uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, LPTIMECALLBACK callback,
                          uintptr_t user, uint32_t flags) override
    {
        std::lock_guard lock(state_);
        log_ << QStringLiteral("set %1 %2").arg(delay).arg(resolution);
        if (failSetEvent || flags != TIME_PERIODIC)
            return 0;
        const uint32_t id = ++lastId_;
        events_[id] = Event{delay, callback, user};
        return id;
    }

    uint32_t timeKillEvent(uint32_t id) override
    {
        std::lock_guard firing(firing_);
        std::lock_guard lock(state_);
        log_ << QStringLiteral("kill %1").arg(id);
        return events_.erase(id) == 1 ? 0 : 11;
    }

    // An event's first deadline is its id in seconds, so tests can tell events apart.
    EventTiming eventTiming(uint32_t id) const override
    {
        std::lock_guard lock(state_);
        const auto found = events_.find(id);
        if (found == events_.end())
            return EventTiming{0, 0};
        if (found->second.aligned)
            return found->second.grid;
        return EventTiming{int64_t(id) * 1000000000, int64_t(found->second.delay) * 1000000};
    }

    void alignEvent(uint32_t id, int64_t firstDeadlineNs, int64_t periodNs) override
    {
        std::lock_guard lock(state_);
        log_ << QStringLiteral("align %1 %2 %3").arg(id).arg(firstDeadlineNs).arg(periodNs);
        const auto found = events_.find(id);
        if (found != events_.end() && periodNs > 0) {
            found->second.aligned = true;
            found->second.grid = EventTiming{firstDeadlineNs, periodNs};
        }
    }

    // Calls the callback of event `id` once, as its thread would. Returns false
    // when no such event is set.
    bool fire(uint32_t id)
    {
        std::lock_guard firing(firing_);
        Event event;
        {
            std::lock_guard lock(state_);
            const auto found = events_.find(id);
            if (found == events_.end())
                return false;
            event = found->second;
        }
        event.callback(id, 0, event.user, 0, 0);
        return true;
    }

    // Fires the event set last, if it is still set.
    bool fire()
    {
        uint32_t id = 0;
        {
            std::lock_guard lock(state_);
            if (!events_.empty())
                id = events_.rbegin()->first;
        }
        return id != 0 && fire(id);
    }

    QStringList log() const
    {
        std::lock_guard lock(state_);
        return log_;
    }
    void clearLog()
    {
        std::lock_guard lock(state_);
        log_.clear();
    }
    // Periods begun and not yet ended, by value; empty when every begin was paired.
    std::map<uint32_t, int> outstandingPeriods() const
    {
        std::lock_guard lock(state_);
        return periods_;
    }
    std::size_t eventsSet() const
    {
        std::lock_guard lock(state_);
        return events_.size();
    }
    uint32_t intervalOf(uint32_t id) const
    {
        std::lock_guard lock(state_);
        const auto found = events_.find(id);
        return found == events_.end() ? 0 : found->second.delay;
    }

private:
    struct Event {
        uint32_t delay = 0;
        LPTIMECALLBACK callback = nullptr;
        uintptr_t user = 0;
        bool aligned = false;
        EventTiming grid{};
    };

    // Held while a tick runs; recursive so that a callback may kill its own event.
    std::recursive_mutex firing_;
    mutable std::mutex state_;
    QStringList log_;
    std::map<uint32_t, int> periods_;
    std::map<uint32_t, Event> events_;
    uint32_t lastId_ = 0;
};
