// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/PosixTimerService.h"

#include "platform/shared/MonotonicClock.h"
#include "platform/shared/RealtimeThread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace {

constexpr uint32_t TIMERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t TIMERR_NOCANDO = 97;

// Above every normal thread, below the audio servers' real-time threads.
constexpr int RealtimePriority = 10;

constexpr int64_t NsPerMs = 1000000;
constexpr int64_t NsPerS = 1000000000;

timespec toTimespec(int64_t ns)
{
    return timespec{time_t(ns / NsPerS), long(ns % NsPerS)};
}

// The first deadline after `now` on the grid of `deadline`: a call that ran
// past one or more deadlines gives up those periods instead of catching up.
int64_t nextDeadline(int64_t deadline, int64_t period, int64_t now)
{
    deadline += period;
    if (deadline <= now)
        deadline += ((now - deadline) / period + 1) * period;
    return deadline;
}

} // namespace

struct PosixTimerService::Event {
    Event(int64_t period, LPTIMECALLBACK callback, uintptr_t user)
        : periodNs(period), callback(callback), user(user)
    {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&wake, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~Event()
    {
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&mutex);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    uint32_t id = 0;
    // The grid, guarded by mutex: alignEvent moves it while the event runs.
    int64_t periodNs;
    int64_t firstDeadline = 0;
    bool regrid = false; // the grid moved since the thread took its deadline
    const LPTIMECALLBACK callback;
    const uintptr_t user;
    int64_t deadline = 0;
    int64_t lastCall = INT64_MIN / 2; // the deadline of the last call, on the event's thread
    pthread_t thread{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake;
    bool stop = false; // guarded by mutex
    // Set when the event's own callback killed it: the thread then ends once the
    // callback returns, and the service joins it later. Touched only on the
    // event's thread.
    bool orphaned = false;
    std::atomic<bool> finished{false}; // the thread is about to return
};

namespace {
thread_local const void* currentEvent = nullptr;
}

PosixTimerService::~PosixTimerService()
{
    std::map<uint32_t, Event*> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(events_);
    }
    for (auto& [id, event] : left) {
        pthread_mutex_lock(&event->mutex);
        event->stop = true;
        pthread_cond_signal(&event->wake);
        pthread_mutex_unlock(&event->mutex);
        pthread_join(event->thread, nullptr);
        delete event;
    }
    std::lock_guard lock(mutex_);
    for (Event* event : ended_) {
        pthread_join(event->thread, nullptr);
        delete event;
    }
}

void PosixTimerService::joinEnded()
{
    std::erase_if(ended_, [](Event* event) {
        if (!event->finished.load(std::memory_order_acquire))
            return false;
        pthread_join(event->thread, nullptr);
        delete event;
        return true;
    });
}

uint32_t PosixTimerService::timeGetDevCaps(TIMECAPS* caps, uint32_t size)
{
    if (caps == nullptr || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = PeriodMin;
    caps->wPeriodMax = PeriodMax;
    return TIMERR_NOERROR;
}

uint32_t PosixTimerService::timeBeginPeriod(uint32_t period)
{
    if (period < PeriodMin)
        return TIMERR_NOCANDO;
    ++periods_;
    return TIMERR_NOERROR;
}

uint32_t PosixTimerService::timeEndPeriod(uint32_t period)
{
    if (period < PeriodMin)
        return TIMERR_NOCANDO;
    int outstanding = periods_.load();
    do {
        if (outstanding == 0)
            return TIMERR_NOCANDO;
    } while (!periods_.compare_exchange_weak(outstanding, outstanding - 1));
    return TIMERR_NOERROR;
}

uint32_t PosixTimerService::nextId()
{
    do {
        ++lastId_;
    } while (lastId_ == 0 || events_.count(lastId_) != 0);
    return lastId_;
}

uint32_t PosixTimerService::timeSetEvent(uint32_t delay, uint32_t, LPTIMECALLBACK callback,
                                         uintptr_t user, uint32_t flags)
{
    if (callback == nullptr || (flags & TIME_PERIODIC) == 0 || delay < PeriodMin ||
        delay > PeriodMax)
        return 0;
    auto* event = new (std::nothrow) Event(int64_t(delay) * NsPerMs, callback, user);
    if (event == nullptr)
        return 0;
    event->deadline = monotonicNs() + event->periodNs;
    event->firstDeadline = event->deadline;

    std::lock_guard lock(mutex_);
    joinEnded();
    event->id = nextId();
    if (pthread_create(&event->thread, nullptr, &PosixTimerService::run, event) != 0) {
        delete event;
        return 0;
    }
    events_.emplace(event->id, event);
    return event->id;
}

uint32_t PosixTimerService::timeKillEvent(uint32_t id)
{
    Event* event = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = events_.find(id);
        if (found == events_.end())
            return MMSYSERR_INVALPARAM;
        event = found->second;
        events_.erase(found);
    }
    pthread_mutex_lock(&event->mutex);
    event->stop = true;
    pthread_cond_signal(&event->wake);
    pthread_mutex_unlock(&event->mutex);

    if (currentEvent == event) {
        // Joining here would wait for ourselves: the thread is joined later.
        event->orphaned = true;
        std::lock_guard lock(mutex_);
        ended_.push_back(event);
        return TIMERR_NOERROR;
    }
    pthread_join(event->thread, nullptr);
    delete event;
    return TIMERR_NOERROR;
}

EventTiming PosixTimerService::eventTiming(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const auto found = events_.find(id);
    if (found == events_.end())
        return EventTiming{0, 0};
    Event* event = found->second;
    pthread_mutex_lock(&event->mutex);
    const EventTiming timing{event->firstDeadline, event->periodNs};
    pthread_mutex_unlock(&event->mutex);
    return timing;
}

void PosixTimerService::alignEvent(uint32_t id, int64_t firstDeadlineNs, int64_t periodNs)
{
    if (periodNs <= 0)
        return;
    std::lock_guard lock(mutex_);
    const auto found = events_.find(id);
    if (found == events_.end())
        return;
    Event* event = found->second;
    pthread_mutex_lock(&event->mutex);
    event->firstDeadline = firstDeadlineNs;
    event->periodNs = periodNs;
    event->regrid = true;
    pthread_cond_signal(&event->wake);
    pthread_mutex_unlock(&event->mutex);
}

std::size_t PosixTimerService::activeEvents() const
{
    std::lock_guard lock(mutex_);
    return events_.size();
}

void* PosixTimerService::run(void* argument)
{
    auto* event = static_cast<Event*>(argument);
    currentEvent = event;

    // A steady beat while both cores are busy needs real-time scheduling; where
    // that is refused the thread runs on at normal priority with minimal slack.
    askForRealtime(RealtimePriority);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    pthread_setname_np(pthread_self(), "tempivo-timer");

    for (;;) {
        pthread_mutex_lock(&event->mutex);
        while (!event->stop) {
            if (event->regrid) {
                // Half a period after the last call at the least: a grid moved a
                // little later must not give the same beat twice.
                event->regrid = false;
                event->deadline =
                    firstOnGrid(event->firstDeadline, event->periodNs,
                                std::max(monotonicNs(), event->lastCall + event->periodNs / 2));
            }
            const timespec deadline = toTimespec(event->deadline);
            if (pthread_cond_timedwait(&event->wake, &event->mutex, &deadline) == ETIMEDOUT &&
                !event->regrid)
                break;
        }
        const bool stop = event->stop;
        const int64_t period = event->periodNs;
        pthread_mutex_unlock(&event->mutex);
        if (stop)
            break;

        try {
            event->callback(event->id, 0, event->user, 0, 0);
        } catch (...) {
            // An error escaping a handler must not end the program's beat.
        }
        if (event->orphaned)
            break;
        event->lastCall = event->deadline;
        pthread_mutex_lock(&event->mutex);
        if (!event->regrid)
            event->deadline = nextDeadline(event->deadline, period, monotonicNs());
        pthread_mutex_unlock(&event->mutex);
    }

    currentEvent = nullptr;
    event->finished.store(true, std::memory_order_release);
    return nullptr;
}
