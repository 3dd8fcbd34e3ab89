// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/TickRelay.h"

#include "platform/shared/MonotonicClock.h"

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

TickRelay::TickRelay(std::function<EventTiming()> grid, QObject* parent)
    : QObject(parent), grid_(std::move(grid))
{
    events_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    alarm_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (events_ < 0 || alarm_ < 0) {
        if (events_ >= 0)
            close(events_);
        if (alarm_ >= 0)
            close(alarm_);
        throw std::runtime_error("No event channel for the metronome's ticks");
    }
    eventsNotifier_ = new QSocketNotifier(events_, QSocketNotifier::Read, this);
    alarmNotifier_ = new QSocketNotifier(alarm_, QSocketNotifier::Read, this);
    connect(eventsNotifier_, &QSocketNotifier::activated, this, &TickRelay::wake);
    connect(alarmNotifier_, &QSocketNotifier::activated, this, &TickRelay::wake);
}

TickRelay::~TickRelay()
{
    delete eventsNotifier_;
    delete alarmNotifier_;
    close(events_);
    close(alarm_);
}

// A tick at or after the deadline the alarm is set to finds the UI thread
// woken by the alarm (or about to be); an earlier one wakes it here. The count
// goes first: the UI thread sets the alarm before it reads the count, so one
// of the two always sees the other.
void TickRelay::post() noexcept
{
    posted_.fetch_add(1);
    if (monotonicNs() >= alarmAt_.load())
        return;
    const uint64_t one = 1;
    while (write(events_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TickRelay::wake()
{
    uint64_t count = 0;
    while (read(events_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    while (read(alarm_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    armAfter(monotonicNs());
    const uint64_t posted = posted_.load();
    if (posted == delivered_)
        return; // the alarm came before its tick, which will wake the UI thread itself
    delivered_ = posted;
    Q_EMIT delivered();
}

// The grid's first deadline after now, or none while the grid is not known.
void TickRelay::armAfter(int64_t nowNs)
{
    const EventTiming grid = grid_ ? grid_() : EventTiming{0, 0};
    const int64_t at =
        grid.periodNs > 0 ? firstOnGrid(grid.firstDeadlineNs, grid.periodNs, nowNs) : INT64_MAX;
    alarmAt_.store(at);
    itimerspec when{};
    if (at != INT64_MAX)
        when.it_value = timespec{time_t(at / 1000000000), long(at % 1000000000)};
    timerfd_settime(alarm_, TFD_TIMER_ABSTIME, &when, nullptr);
}
