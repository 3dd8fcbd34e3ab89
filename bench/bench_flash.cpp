// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome in the real window on the real timer service: latency from a
// tick on the timer thread to the strip repainted on the UI thread, and the CPU
// the program uses while the strip flashes at 200 BPM. Prints figures only.
// Usage: bench_flash [SECONDS]   (default 60; needs a display or QT_QPA_PLATFORM)
#include "platform/system/AbletonLinkService.h"
#include "platform/desktop/Application.h"
#include "platform/sound/BackgroundFileTempo.h"
#include "platform/sound/LazyClickService.h"
#include "platform/sound/LazyMediaService.h"
#include "platform/desktop/MessageBoxes.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/system/PosixFileSearch.h"
#include "platform/system/PosixTimerService.h"
#include "platform/desktop/QtFileDialogService.h"
#include "platform/system/TickCount.h"
#include "app/U1.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {
double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The real service, with the time of each tick noted before the window sees it.
class TimedService final : public TimerService {
public:
    std::atomic<double> lastTick{0};
    uint32_t timeGetDevCaps(TIMECAPS* c, uint32_t s) override { return real.timeGetDevCaps(c, s); }
    uint32_t timeBeginPeriod(uint32_t p) override { return real.timeBeginPeriod(p); }
    uint32_t timeEndPeriod(uint32_t p) override { return real.timeEndPeriod(p); }
    uint32_t timeKillEvent(uint32_t id) override { return real.timeKillEvent(id); }
    EventTiming eventTiming(uint32_t id) const override { return real.eventTiming(id); }
    void alignEvent(uint32_t id, int64_t first, int64_t period) override
    {
        real.alignEvent(id, first, period);
    }
    uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, LPTIMECALLBACK callback,
                          uintptr_t user, uint32_t flags) override
    {
        inner = callback;
        innerUser = user;
        return real.timeSetEvent(delay, resolution, &TimedService::trampoline,
                                 reinterpret_cast<uintptr_t>(this), flags);
    }

private:
    static void trampoline(uint32_t id, uint32_t msg, uintptr_t self, uintptr_t a, uintptr_t b)
    {
        auto* service = reinterpret_cast<TimedService*>(self);
        service->lastTick.store(nowMs());
        service->inner(id, msg, service->innerUser, a, b);
    }
    PosixTimerService real;
    LPTIMECALLBACK inner = nullptr;
    uintptr_t innerUser = 0;
};

class NoBoxes final : public MessageBoxes {
public:
    void error(QWidget*, const QString&, const QString&) override {}
    void fatal(const QString&, const QString&) override {}
};

class PaintClock final : public QObject {
public:
    explicit PaintClock(TimedService& service) : service_(service) {}
    std::vector<double> latencies;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && service_.lastTick.load() > 0)
            latencies.push_back(nowMs() - service_.lastTick.exchange(0));
        return false;
    }

private:
    TimedService& service_;
};

// Runs the event loop as the program does (QTest::qWait would poll every 10 ms
// and both delay the ticks and cost CPU of its own).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto pct = [&](double p) { return v[size_t(p * double(v.size() - 1))]; };
    std::printf("%s over %zu ticks: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, v.size(),
                pct(0.5), pct(0.99), v.back());
}
} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QApplication qapp(argc, argv);
    NoBoxes boxes;
    Application app(boxes);
    SystemTickCount ticks;
    TimedService service;
    LazyMediaService media;
    PosixFileSearch files;
    QtFileDialogService dialogs;
    LazyClickService clicks;
    BackgroundFileTempo fileTempo;
    AbletonLinkService links;
    TF1 window(TF1::Services{app, ticks, service, media, files, dialogs, clicks, fileTempo, links},
               std::string());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    PaintClock paints(service);
    window.Flash_Pnl->installEventFilter(&paints);

    // Idle window, metronome off: the floor the flashing is compared with.
    const double idleCpu0 = cpuMs();
    runFor(5000);
    const double idlePercent = (cpuMs() - idleCpu0) / 5000 * 100;

    window.Pnl_BPMset->Tag = 200;
    window.Flash_PnlClick(window.Flash_Pnl);
    service.lastTick = 0; // the click's own repaint follows no tick
    const double cpu0 = cpuMs();
    const double wall0 = nowMs();
    runFor(seconds * 1000);
    const double percent = (cpuMs() - cpu0) / (nowMs() - wall0) * 100;

    report("tick on the timer thread to the strip repainted (target p99 < 2 ms)", paints.latencies);
    std::printf("CPU flashing at 200 BPM for %d s: %.3f %% of one core (target < 0.5 %%); "
                "idle window, metronome off: %.3f %%\n",
                seconds, percent, idlePercent);
    return 0;
}
