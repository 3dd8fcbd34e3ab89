// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/TimerService.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

class QSocketNotifier;

// Carries the metronome's ticks from the timer's thread to the UI thread,
// without allocating and without locks, and wakes the UI thread at the beat's
// deadline by a timer of its own.
//
// The timer's thread keeps the beat grid; its tick only counts itself
// (post()). The UI thread sleeps on a timerfd armed at the grid's next
// deadline, so the kernel wakes it there, as it wakes any timer-driven window,
// instead of the real-time timer thread waking it once that has run: on a busy
// machine that second hand-off put the strip several milliseconds behind a
// plain Qt timer's. A tick that comes before the deadline the UI thread sleeps
// to (the grid moved, or is not known yet) wakes it through an eventfd.
//
// Once awake, the relay emits delivered() once for the ticks that arrived
// since the last one, between the UI thread's other events: ticks that pile up
// while the UI thread is held off change the strip once, so that the change
// is seen, rather than twice within one paint.
class TickRelay : public QObject {
    Q_OBJECT
public:
    // `grid` tells, on the UI thread, the deadlines the ticks come at (zeros
    // while there are none).
    explicit TickRelay(std::function<EventTiming()> grid, QObject* parent = nullptr);
    ~TickRelay() override;

    // Any thread; async-signal-safe. Must not be called once the relay is destroyed.
    void post() noexcept;

Q_SIGNALS:
    void delivered();

private:
    void wake();
    void armAfter(int64_t nowNs);

    std::function<EventTiming()> grid_;
    int events_ = -1; // eventfd: ticks ahead of the alarm
    int alarm_ = -1;  // timerfd: the next deadline
    QSocketNotifier* eventsNotifier_ = nullptr;
    QSocketNotifier* alarmNotifier_ = nullptr;
    std::atomic<uint64_t> posted_{0};
    // The deadline the alarm is set to; a tick before it wakes the UI thread itself.
    std::atomic<int64_t> alarmAt_{INT64_MAX};
    uint64_t delivered_ = 0; // the UI thread's own
};
