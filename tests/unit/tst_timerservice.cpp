// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MMTimer.h"
#include "platform/system/PosixTimerService.h"

#include <QtTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// These tests run on real threads and a real clock on a shared machine: they
// check order and bounds that hold however late a thread wakes, and leave
// timing goals to the benchmark.

namespace {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, as the service
using std::chrono::milliseconds;

// What one event's callback saw, written on the event's thread.
struct Probe {
    static constexpr int Capacity = 256;
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<uint32_t> lastId{0};
    std::array<std::atomic<int64_t>, Capacity> starts{};
    std::array<std::atomic<int64_t>, Capacity> ends{};
    milliseconds work{0};
    int slowCall = -1; // this call (0-based) works slowWork instead
    milliseconds slowWork{0};
    int killOnCall = 0; // kill the event from inside this call (1-based)
    TimerService* service = nullptr;
    std::atomic<int> killReturned{0};

    static int64_t now() { return Clock::now().time_since_epoch().count(); }

    static void callback(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
    {
        auto* probe = reinterpret_cast<Probe*>(user);
        probe->lastId = id;
        const int inside = ++probe->running;
        int most = probe->mostAtOnce.load();
        while (inside > most && !probe->mostAtOnce.compare_exchange_weak(most, inside)) {
        }
        const int call = probe->calls.load();
        if (call < Capacity)
            probe->starts[call] = now();
        std::this_thread::sleep_for(call == probe->slowCall ? probe->slowWork : probe->work);
        if (call < Capacity)
            probe->ends[call] = now();
        --probe->running;
        probe->calls = call + 1;
        if (call + 1 == probe->killOnCall) {
            probe->service->timeKillEvent(id);
            probe->killReturned = 1;
        }
    }
};

class TickCounter : public QObject {
public:
    void tick(TObject* Sender, uint32_t)
    {
        inside = true;
        if (Sender != expectedSender)
            ++wrongSender;
        std::this_thread::sleep_for(milliseconds(3));
        ++ticks;
        inside = false;
    }
    TObject* expectedSender = nullptr;
    std::atomic<bool> inside{false};
    std::atomic<int> ticks{0};
    std::atomic<int> wrongSender{0};
};

} // namespace

// A component whose own DoTimer notes every tick that arrives while its destructor
// runs; the destructor takes a while, as one that frees real resources may.
class SlowToDestroyTimer : public TMMTimer {
public:
    SlowToDestroyTimer(QObject* owner, TimerService& service, TickCount& ticks,
                       std::atomic<int>& lateTicks)
        : TMMTimer(owner, service, ticks), lateTicks_(lateTicks)
    {
    }
    ~SlowToDestroyTimer() override
    {
        destroying_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SlowToDestroyTimer(const SlowToDestroyTimer&) = delete;
    SlowToDestroyTimer& operator=(const SlowToDestroyTimer&) = delete;

    std::atomic<int> ticks{0};

protected:
    void DoTimer() override
    {
        ++ticks;
        if (destroying_)
            ++lateTicks_;
    }

private:
    std::atomic<int>& lateTicks_;
    std::atomic<bool> destroying_{false};
};

class TestTimerService : public QObject {
    Q_OBJECT

private slots:
    void capsAndPeriods();
    void refusesWhatItCannotSet_data();
    void refusesWhatItCannotSet();
    void firstTickOnePeriodAfterSet();
    void callsNeverOverlapAndMissedPeriodsAreSkipped();
    void ticksKeepToTheGrid();
    void lateCallLeavesLaterTicksOnTheGrid();
    void alignedEventFollowsTheGridGiven();
    void nothingRunsAfterKill();
    void killFromOwnCallbackReturns();
    void destroyingRunningComponentStopsIt();
    void overridingComponentStopsBeforeItIsTakenApart();
};

void TestTimerService::capsAndPeriods()
{
    PosixTimerService service;
    TIMECAPS caps{};
    QCOMPARE(service.timeGetDevCaps(&caps, sizeof(caps)), 0u);
    QCOMPARE(caps.wPeriodMin, 1u);
    QCOMPARE(caps.wPeriodMax, 1000000u);

    service.timeBeginPeriod(300);
    service.timeBeginPeriod(1);
    QCOMPARE(service.outstandingPeriods(), 2);
    service.timeEndPeriod(1);
    service.timeEndPeriod(300);
    QCOMPARE(service.outstandingPeriods(), 0);
    QVERIFY(service.timeEndPeriod(300) != 0);
    QCOMPARE(service.outstandingPeriods(), 0);
    QVERIFY(service.timeKillEvent(12345) != 0);
}

void TestTimerService::refusesWhatItCannotSet_data()
{
    QTest::addColumn<uint32_t>("delay");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<uint32_t>("flags");

    QTest::newRow("zero delay") << 0u << true << TIME_PERIODIC;
    QTest::newRow("beyond the maximum") << 1000001u << true << TIME_PERIODIC;
    QTest::newRow("one-shot") << 100u << true << 0u;
    QTest::newRow("no callback") << 100u << false << TIME_PERIODIC;
}

void TestTimerService::refusesWhatItCannotSet()
{
    QFETCH(uint32_t, delay);
    QFETCH(bool, withCallback);
    QFETCH(uint32_t, flags);
    PosixTimerService service;
    Probe probe;
    const auto id = service.timeSetEvent(delay, 1, withCallback ? &Probe::callback : nullptr,
                                         reinterpret_cast<uintptr_t>(&probe), flags);
    QCOMPARE(id, 0u);
    QCOMPARE(service.activeEvents(), 0u);
}

void TestTimerService::firstTickOnePeriodAfterSet()
{
    PosixTimerService service;
    Probe probe;
    const int64_t before = Probe::now();
    const uint32_t id = service.timeSetEvent(100, 100, &Probe::callback,
                                             reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
    QVERIFY(id != 0);
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= 1, 5000);
    service.timeKillEvent(id);

    const auto delay = std::chrono::nanoseconds(probe.starts[0] - before);
    QVERIFY2(delay >= milliseconds(100), qPrintable(QString::number(delay.count())));
    QVERIFY2(delay < milliseconds(1100), qPrintable(QString::number(delay.count())));
    QCOMPARE(probe.lastId.load(), id);
}

// Each call outlasts the period: the calls must queue up one at a time, and
// the periods they ran over are dropped rather than made up back to back.
void TestTimerService::callsNeverOverlapAndMissedPeriodsAreSkipped()
{
    PosixTimerService service;
    Probe probe;
    probe.work = milliseconds(12);
    const uint32_t id = service.timeSetEvent(10, 1, &Probe::callback,
                                             reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= 21, 10000);
    service.timeKillEvent(id);

    QCOMPARE(probe.mostAtOnce.load(), 1);
    std::vector<int64_t> gaps;
    for (int i = 1; i <= 20; ++i) {
        QVERIFY(probe.starts[i] >= probe.ends[i - 1]);
        gaps.push_back(probe.starts[i] - probe.ends[i - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + 10, gaps.end());
    // The next deadline after a 12 ms call is 8 ms away; a bunching timer starts at once.
    QVERIFY2(std::chrono::nanoseconds(gaps[10]) > milliseconds(3),
             qPrintable(QString::number(gaps[10])));
}

// Every call costs 4 ms: a timer that slept one period after each call would
// fall 200 ms behind over 50 ticks. Absolute deadlines keep the k-th tick at
// k periods, never before.
void TestTimerService::ticksKeepToTheGrid()
{
    PosixTimerService service;
    Probe probe;
    probe.work = milliseconds(4);
    const int64_t before = Probe::now();
    const uint32_t id = service.timeSetEvent(20, 1, &Probe::callback,
                                             reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= 50, 10000);
    service.timeKillEvent(id);

    for (int k = 0; k < 50; ++k)
        QVERIFY(std::chrono::nanoseconds(probe.starts[k] - before) >= milliseconds(20 * (k + 1)));
    const auto fiftieth = std::chrono::nanoseconds(probe.starts[49] - before);
    QVERIFY2(fiftieth < milliseconds(1000 + 150), qPrintable(QString::number(fiftieth.count())));
}

// One call runs a period and a half: the calls after it keep to the grid the
// event started on (a timer that took the late call's end, or its own late
// wake-up, as the new start of its beat would put them all some 10 ms past it).
// Wake-ups may be late on a busy machine, never early, so the earliest of them
// shows where the grid lies.
void TestTimerService::lateCallLeavesLaterTicksOnTheGrid()
{
    constexpr int64_t Period = 20000000;
    PosixTimerService service;
    Probe probe;
    probe.slowCall = 2;
    probe.slowWork = milliseconds(30);
    const uint32_t id = service.timeSetEvent(20, 1, &Probe::callback,
                                             reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
    const EventTiming grid = service.eventTiming(id);
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= 30, 10000);
    service.timeKillEvent(id);

    int64_t earliest = Period;
    for (int k = 3; k < 30; ++k) {
        const int64_t past = probe.starts[k] - grid.firstDeadlineNs;
        QVERIFY2(past >= 0, qPrintable(QString::number(k)));
        earliest = std::min(earliest, past % Period);
    }
    QVERIFY2(earliest < Period / 4, qPrintable(QString("%1 ns past the grid").arg(earliest)));
}

// An outside beat of 50.3 ms (not a whole millisecond), then the same beat
// moved 5 ms later just after a call: every call on a point of the grid in
// force, never before it, one call per point, and no beat given twice at the
// seam (the calls stay at least half a period apart).
void TestTimerService::alignedEventFollowsTheGridGiven()
{
    PosixTimerService service;
    Probe probe;
    const uint32_t id = service.timeSetEvent(300, 1, &Probe::callback,
                                             reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
    constexpr int64_t Period = 50300000;
    const int64_t first = Probe::now() + 7000000;
    service.alignEvent(id, first, Period);
    const EventTiming timing = service.eventTiming(id);
    QCOMPARE(timing.firstDeadlineNs, first);
    QCOMPARE(timing.periodNs, Period);
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= 10, 10000);
    const int64_t moved = first + 5000000;
    service.alignEvent(id, moved, Period);
    const int seam = probe.calls;
    QTRY_VERIFY_WITH_TIMEOUT(probe.calls >= seam + 10, 10000);
    service.timeKillEvent(id);

    std::vector<int64_t> steps;
    int64_t lastPoint = -1;
    for (int k = 0; k < seam + 10; ++k) {
        const int64_t grid = k < seam ? first : moved;
        QVERIFY2(probe.starts[k] >= grid, qPrintable(QString::number(k)));
        const int64_t point = (probe.starts[k] - grid) / Period;
        if (k > 0 && k != seam) {
            QVERIFY2(point > lastPoint, qPrintable(QString::number(k)));
            steps.push_back(point - lastPoint);
        }
        if (k > 0)
            QVERIFY2(probe.starts[k] - probe.starts[k - 1] >= Period / 2,
                     qPrintable(QString::number(k)));
        lastPoint = point;
    }
    // Late wake-ups may skip a point; most calls follow the one before.
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    QCOMPARE(steps[steps.size() / 2], int64_t(1));
}

// Calls last longer than the period, so a kill nearly always lands in one.
void TestTimerService::nothingRunsAfterKill()
{
    PosixTimerService service;
    for (int round = 0; round < 5; ++round) {
        Probe probe;
        probe.work = milliseconds(15);
        const uint32_t id = service.timeSetEvent(
            5, 1, &Probe::callback, reinterpret_cast<uintptr_t>(&probe), TIME_PERIODIC);
        QTRY_VERIFY_WITH_TIMEOUT(probe.running == 1 && probe.calls >= 1, 5000);
        QCOMPARE(service.timeKillEvent(id), 0u);
        QCOMPARE(probe.running.load(), 0);
        const int calls = probe.calls;
        QTest::qWait(40);
        QCOMPARE(probe.calls.load(), calls);
        QVERIFY(service.timeKillEvent(id) != 0);
    }
    QCOMPARE(service.activeEvents(), 0u);
}

void TestTimerService::killFromOwnCallbackReturns()
{
    PosixTimerService service;
    Probe probe;
    probe.service = &service;
    probe.killOnCall = 2;
    service.timeSetEvent(5, 1, &Probe::callback, reinterpret_cast<uintptr_t>(&probe),
                         TIME_PERIODIC);
    QTRY_VERIFY_WITH_TIMEOUT(probe.killReturned == 1, 5000);
    QCOMPARE(service.activeEvents(), 0u);
    QTest::qWait(30);
    QCOMPARE(probe.calls.load(), 2);
}

void TestTimerService::destroyingRunningComponentStopsIt()
{
    PosixTimerService service;
    SystemTickCount clock;
    TickCounter counter;
    auto* owner = new QObject;
    auto* timer = new TMMTimer(owner, service, clock);
    counter.expectedSender = timer;
    timer->setInterval(2);
    timer->setOnTimer(TNotifyTimeEvent(&counter, &TickCounter::tick));
    QCOMPARE(service.outstandingPeriods(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 2 && counter.inside, 5000);

    delete owner;
    QVERIFY(!counter.inside);
    const int ticks = counter.ticks;
    QTest::qWait(30);
    QCOMPARE(counter.ticks.load(), ticks);
    QCOMPARE(counter.wrongSender.load(), 0);
    QCOMPARE(service.activeEvents(), 0u);
    QCOMPARE(service.outstandingPeriods(), 0);
}

// Under ThreadSanitizer a tick during the destructors also shows as a race on the
// object's virtual table.
void TestTimerService::overridingComponentStopsBeforeItIsTakenApart()
{
    PosixTimerService service;
    SystemTickCount clock;
    std::atomic<int> lateTicks{0};
    TickCounter counter; // a handler starts the event; the override runs in its place
    const TNotifyTimeEvent handler(&counter, &TickCounter::tick);
    for (const bool owned : {true, false}) { // freed by its owner, or by itself
        QObject* const owner = owned ? new QObject : nullptr;
        auto* timer = new SlowToDestroyTimer(owner, service, clock, lateTicks);
        timer->setInterval(1);
        timer->setOnTimer(handler);
        QTRY_VERIFY_WITH_TIMEOUT(timer->ticks >= 2, 5000);
        if (owned)
            delete owner;
        else
            delete timer;
        QCOMPARE(lateTicks.load(), 0);
    }
    QCOMPARE(service.activeEvents(), 0u);
}

QTEST_GUILESS_MAIN(TestTimerService)
#include "tst_timerservice.moc"
