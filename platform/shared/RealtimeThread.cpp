// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/RealtimeThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr const char* Service = "org.freedesktop.RealtimeKit1";
constexpr const char* Path = "/org/freedesktop/RealtimeKit1";
// RealtimeKit may first have to be started by the bus.
constexpr uint64_t AnswerUs = 5000000;

// Both limits, since a process could raise its soft one; a lower limit already
// set is kept.
bool limitRealtimeRun(int64_t mostUs)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const rlimit wanted{std::min(limit.rlim_cur, rlim_t(mostUs)),
                        std::min(limit.rlim_max, rlim_t(mostUs))};
    if (wanted.rlim_cur == limit.rlim_cur && wanted.rlim_max == limit.rlim_max)
        return true;
    return setrlimit(RLIMIT_RTTIME, &wanted) == 0;
}

// Threads and processes started later begin at normal priority (nice 0), not
// at the raised one.
bool setRaised(pid_t tid, int niceLevel)
{
    sched_param param{};
    return sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0 &&
           setpriority(PRIO_PROCESS, id_t(tid), niceLevel) == 0;
}

bool setFifo(pid_t tid, int priority)
{
    if (!limitRealtimeRun(RealtimeRunMostUs))
        return false;
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// RealtimeKit serves a process only if its real-time threads cannot run longer
// than it allows without sleeping, and only threads whose children start
// without the priority.
bool meetRealtimeKitRules(pid_t tid, int64_t mostUs)
{
    if (!limitRealtimeRun(mostUs))
        return false;
    sched_param param{};
    return sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0;
}

// The process's one system bus connection to RealtimeKit, opened at the first
// request and kept, and the thread that asks it for the threads that must not
// wait: started at the first such request, joined when the program (or the
// sound module) is unloaded.
class RealtimeKit {
public:
    RealtimeKit() = default;
    RealtimeKit(const RealtimeKit&) = delete;
    RealtimeKit& operator=(const RealtimeKit&) = delete;
    ~RealtimeKit()
    {
        {
            std::lock_guard lock(queueMutex_);
            quitting_ = true;
        }
        wake_.notify_one();
        if (asker_.joinable())
            asker_.join();
        sd_bus_flush_close_unref(bus_);
    }

    static RealtimeKit& instance()
    {
        static RealtimeKit kit;
        return kit;
    }

    // Waits for the answer.
    bool ask(pid_t tid, int priority)
    {
        std::lock_guard lock(busMutex_);
        if (!connected())
            return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int32_t mostPriority = 0;
        int64_t mostUs = 0;
        const bool granted =
            sd_bus_get_property_trivial(bus_, Service, Path, Service, "MaxRealtimePriority", &error,
                                        'i', &mostPriority) >= 0 &&
            sd_bus_get_property_trivial(bus_, Service, Path, Service, "RTTimeUSecMax", &error, 'x',
                                        &mostUs) >= 0 &&
            mostPriority >= 1 && mostUs >= 1 && meetRealtimeKitRules(tid, mostUs) &&
            sd_bus_call_method(bus_, Service, Path, Service, "MakeThreadRealtime", &error, nullptr,
                               "tu", uint64_t(tid),
                               uint32_t(std::min(priority, int(mostPriority)))) >= 0;
        sd_bus_error_free(&error);
        return granted;
    }

    // Waits for the answer.
    bool askRaised(pid_t tid, int niceLevel)
    {
        std::lock_guard lock(busMutex_);
        if (!connected())
            return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int32_t leastNice = 0;
        const bool granted =
            sd_bus_get_property_trivial(bus_, Service, Path, Service, "MinNiceLevel", &error, 'i',
                                        &leastNice) >= 0 &&
            leastNice < 0 &&
            sd_bus_call_method(bus_, Service, Path, Service, "MakeThreadHighPriority", &error,
                               nullptr, "ti", uint64_t(tid),
                               int32_t(std::max(niceLevel, int(leastNice)))) >= 0;
        sd_bus_error_free(&error);
        return granted;
    }

    // Returns at once; the asking thread asks (for real time, or to raise).
    void post(pid_t tid, int level, bool realtime)
    {
        std::lock_guard lock(queueMutex_);
        if (quitting_)
            return;
        if (!asker_.joinable())
            asker_ = std::thread([this] { serve(); });
        requests_.push_back(Request{tid, level, realtime});
        wake_.notify_one();
    }

private:
    struct Request {
        pid_t tid;
        int level; // the real-time priority, or the nice level to raise to
        bool realtime;
    };

    // Under busMutex_.
    bool connected()
    {
        if (bus_ != nullptr)
            return true;
        if (sd_bus_open_system(&bus_) < 0) {
            bus_ = nullptr;
            return false;
        }
        sd_bus_set_method_call_timeout(bus_, AnswerUs);
        return true;
    }

    void serve()
    {
        std::unique_lock lock(queueMutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quitting_ || !requests_.empty(); });
            if (quitting_)
                return;
            const Request request = requests_.front();
            requests_.pop_front();
            lock.unlock();
            if (request.realtime)
                ask(request.tid, request.level);
            else
                askRaised(request.tid, request.level);
            lock.lock();
        }
    }

    std::mutex busMutex_;
    sd_bus* bus_ = nullptr;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool quitting_ = false;
    std::thread asker_;
};
} // namespace

RealtimePath makeRealtime(pid_t tid, int priority)
{
    if (setFifo(tid, priority))
        return RealtimePath::Direct;
    return RealtimeKit::instance().ask(tid, priority) ? RealtimePath::RealtimeKit
                                                      : RealtimePath::None;
}

void askForRealtime(int priority) noexcept
{
    const pid_t tid = gettid();
    if (setFifo(tid, priority))
        return;
    try {
        RealtimeKit::instance().post(tid, priority, true);
    } catch (...) {
        // No thread to ask with: the caller runs on at its priority.
    }
}

RaisedPath raiseAboveNormal(pid_t tid, int niceLevel)
{
    if (setRaised(tid, niceLevel))
        return RaisedPath::Direct;
    return RealtimeKit::instance().askRaised(tid, niceLevel) ? RaisedPath::RealtimeKit
                                                             : RaisedPath::None;
}

void askToRaiseAboveNormal(pid_t tid, int niceLevel) noexcept
{
    if (setRaised(tid, niceLevel))
        return;
    try {
        RealtimeKit::instance().post(tid, niceLevel, false);
    } catch (...) {
        // No thread to ask with: the caller runs on at normal priority.
    }
}
