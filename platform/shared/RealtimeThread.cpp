// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeThread.h"

#include <algorithm>
#include <cstdint>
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

bool setFifo(pid_t tid, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

struct Bus {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus()
    {
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
    }
};

// RealtimeKit serves a process only if its real-time threads cannot run longer
// than it allows without sleeping (RLIMIT_RTTIME, both limits: a process could
// raise its soft one) and only threads whose children start without the priority.
bool meetRealtimeKitRules(pid_t tid, int64_t mostUs)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(mostUs)) {
        limit.rlim_cur = limit.rlim_max = rlim_t(mostUs);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
            return false;
    }
    sched_param param{};
    return sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0;
}

bool askRealtimeKit(pid_t tid, int priority)
{
    Bus b;
    if (sd_bus_open_system(&b.bus) < 0)
        return false;
    sd_bus_set_method_call_timeout(b.bus, AnswerUs);
    int32_t mostPriority = 0;
    int64_t mostUs = 0;
    if (sd_bus_get_property_trivial(b.bus, Service, Path, Service, "MaxRealtimePriority", &b.error,
                                    'i', &mostPriority) < 0 ||
        sd_bus_get_property_trivial(b.bus, Service, Path, Service, "RTTimeUSecMax", &b.error, 'x',
                                    &mostUs) < 0 ||
        mostPriority < 1 || mostUs < 1 || !meetRealtimeKitRules(tid, mostUs))
        return false;
    return sd_bus_call_method(b.bus, Service, Path, Service, "MakeThreadRealtime", &b.error,
                              nullptr, "tu", uint64_t(tid),
                              uint32_t(std::min(priority, int(mostPriority)))) >= 0;
}
} // namespace

RealtimePath makeRealtime(pid_t tid, int priority)
{
    if (setFifo(tid, priority))
        return RealtimePath::Direct;
    return askRealtimeKit(tid, priority) ? RealtimePath::RealtimeKit : RealtimePath::None;
}

void askForRealtime(int priority) noexcept
{
    const pid_t tid = gettid();
    if (setFifo(tid, priority))
        return;
    try {
        std::thread([tid, priority] { askRealtimeKit(tid, priority); }).detach();
    } catch (...) {
        // No thread to ask with: the caller runs on at its priority.
    }
}
