// SPDX-License-Identifier: GPL-3.0-or-later
// Tick lateness of TMMTimer on the real timer service beside a bare
// clock_nanosleep loop measured in the same run, and the CPU the process uses
// while the timer ticks. Prints figures only.
//
//   bench_timer [--ticks N] [--cpu-seconds S]     (defaults: 100 ticks, 10 s)

#include "components/MMTimer.h"
#include "platform/system/PosixTimerService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t ns)
{
    const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

std::string policyOfThisThread()
{
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    if (policy == SCHED_FIFO)
        return "SCHED_FIFO " + std::to_string(param.sched_priority);
    return "normal priority";
}

// Wake times of one run, preallocated so that recording allocates nothing.
struct Wakes {
    explicit Wakes(int capacity) : times(std::size_t(capacity)) {}
    std::vector<int64_t> times;
    std::atomic<int> count{0};
    std::string policy;

    void record(int64_t t)
    {
        const int i = count.load(std::memory_order_relaxed);
        if (i < int(times.size())) {
            times[std::size_t(i)] = t;
            count.store(i + 1, std::memory_order_release);
        }
    }
};

class Recorder : public QObject {
public:
    explicit Recorder(Wakes& wakes) : wakes_(wakes) {}
    void tick(TObject*, uint32_t)
    {
        const int64_t t = nowNs();
        if (wakes_.count.load(std::memory_order_relaxed) == 0)
            wakes_.policy = policyOfThisThread();
        wakes_.record(t);
    }

private:
    Wakes& wakes_;
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0, drift = 0; // microseconds
    int skipped = 0;
};

// Lateness of each wake behind the last grid point t0 + k * period at or before it.
Figures measure(const Wakes& wakes, int64_t t0, int64_t period)
{
    const int n = wakes.count.load();
    std::vector<double> late;
    int64_t firstIndex = 0, lastIndex = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t since = wakes.times[std::size_t(i)] - t0;
        const int64_t index = since / period;
        late.push_back(double(since - index * period) / 1000.0);
        if (i == 0)
            firstIndex = index;
        lastIndex = index;
    }
    Figures f;
    if (late.empty())
        return f;
    // Drift: how far the last ticks sit behind the first ones, each side taken
    // as the median of up to ten ticks so that one late wake does not count.
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const std::size_t edge = std::max<std::size_t>(1, std::min<std::size_t>(10, late.size() / 2));
    f.drift = medianOf({late.end() - long(edge), late.end()}) -
              medianOf({late.begin(), late.begin() + long(edge)});
    std::sort(late.begin(), late.end());
    const auto at = [&](double q) {
        const auto i = std::size_t(std::ceil(q * double(late.size()))) - 1;
        return late[std::min(i, late.size() - 1)];
    };
    f.p50 = at(0.50);
    f.p99 = at(0.99);
    f.max = late.back();
    f.skipped = int(lastIndex - firstIndex + 1) - n;
    return f;
}

// The reference: one thread sleeping to absolute deadlines, asking for the same
// scheduling as the timer service's threads.
void bareLoop(Wakes& wakes, int64_t t0, int64_t period, int ticks)
{
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    wakes.policy = policyOfThisThread();
    for (int k = 1; k <= ticks; ++k) {
        sleepUntil(t0 + k * period);
        wakes.record(nowNs());
    }
}

void print(const char* name, const Figures& f, int n, const std::string& policy)
{
    std::printf("  %-16s n=%-4d p50 %8.1f us  p99 %8.1f us  max %8.1f us  drift %+8.1f us  "
                "skipped %d  (%s)\n",
                name, n, f.p50, f.p99, f.max, f.drift, f.skipped, policy.c_str());
}

void latency(uint32_t periodMs, int ticks)
{
    const int64_t period = int64_t(periodMs) * 1000000;
    PosixTimerService service;
    SystemTickCount clock;
    Wakes timerWakes(ticks), bareWakes(ticks);
    Recorder recorder(timerWakes);

    // The bare loop runs half a period out of phase, so the two never compete
    // for a core at the same instant.
    const int64_t bareStart = nowNs() + period / 2;
    std::thread bare(bareLoop, std::ref(bareWakes), bareStart, period, ticks);

    auto* timer = new TMMTimer(nullptr, service, clock);
    timer->setInterval(periodMs);
    const int64_t t0 = nowNs();
    timer->setOnTimer(TNotifyTimeEvent(&recorder, &Recorder::tick));
    while (timerWakes.count.load(std::memory_order_acquire) < ticks)
        sleepUntil(nowNs() + period);
    delete timer;
    bare.join();

    const Figures mm = measure(timerWakes, t0, period);
    const Figures ref = measure(bareWakes, bareStart, period);
    std::printf("period %u ms, %d ticks\n", periodMs, ticks);
    print("TMMTimer", mm, timerWakes.count.load(), timerWakes.policy);
    print("clock_nanosleep", ref, bareWakes.count.load(), bareWakes.policy);
    std::printf("  p99 ratio TMMTimer / bare loop: %.2f (target <= 1.5; drift target 0)\n",
                ref.p99 > 0 ? mm.p99 / ref.p99 : 0.0);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Idle : public QObject {
public:
    void tick(TObject*, uint32_t) {}
};

void cpu(int seconds)
{
    PosixTimerService service;
    SystemTickCount clock;
    Idle idle;
    const double cpuBefore = cpuSeconds();
    const int64_t wallBefore = nowNs();
    {
        TMMTimer timer(nullptr, service, clock);
        timer.setInterval(300);
        timer.setOnTimer(TNotifyTimeEvent(&idle, &Idle::tick));
        sleepUntil(wallBefore + int64_t(seconds) * 1000000000);
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = double(nowNs() - wallBefore) / 1e9;
    std::printf("CPU while ticking at 300 ms for %d s: %.3f s of CPU, %.4f %% of one core "
                "(target < 0.5 %%)\n",
                seconds, cpu, 100.0 * cpu / wall);
}

} // namespace

int main(int argc, char** argv)
{
    int ticks = 100;
    int cpuSecondsToRun = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ticks") == 0)
            ticks = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--cpu-seconds") == 0)
            cpuSecondsToRun = std::max(1, std::atoi(argv[i + 1]));
    }
    for (const uint32_t periodMs : {300u, 500u})
        latency(periodMs, ticks);
    cpu(cpuSecondsToRun);
    return 0;
}
