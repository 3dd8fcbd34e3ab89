// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/MonotonicClock.h"
#include "platform/system/PosixTimerService.h"
#include "platform/system/TickRelay.h"

#include <QtTest>
#include <atomic>
#include <vector>

// The relay between the timer's thread and the UI thread, on a real clock and
// real threads: bounds that hold however late a thread wakes on a shared
// machine; how early the strip changes is the benchmark's (bench/run-strip).

namespace {

constexpr int64_t NsPerMs = 1000000;

// When each delivery reached the UI thread.
struct Deliveries {
    explicit Deliveries(TickRelay& relay)
    {
        QObject::connect(&relay, &TickRelay::delivered, [this] { at.push_back(monotonicNs()); });
    }
    std::vector<int64_t> at;
};
} // namespace

class TestTickRelay : public QObject {
    Q_OBJECT

private slots:
    // Ticks that pile up while the UI thread is held off change the strip once:
    // two changes within one turn of the event loop would never be seen.
    void ticksThatPileUpAreDeliveredOnce()
    {
        TickRelay relay({});
        Deliveries seen(relay);
        relay.post();
        relay.post();
        relay.post();
        QTRY_COMPARE(seen.at.size(), size_t(1));
        QTest::qWait(30);
        QCOMPARE(seen.at.size(), size_t(1));
        relay.post();
        QTRY_COMPARE(seen.at.size(), size_t(2));
    }

    // The alarm is set to the grid's next deadline, far off here: a tick that
    // comes before it (the grid moved earlier) wakes the UI thread itself, and
    // the alarm alone, with no tick, delivers nothing.
    void aTickBeforeTheAlarmAndAnAlarmWithoutTick()
    {
        const int64_t first = monotonicNs() + 80 * NsPerMs;
        TickRelay relay([first] { return EventTiming{first, 10000 * NsPerMs}; });
        Deliveries seen(relay);
        relay.post(); // nothing armed yet: it wakes the UI thread, which sets the alarm
        QTRY_COMPARE(seen.at.size(), size_t(1));
        relay.post(); // 80 ms before the alarm
        QTRY_COMPARE_WITH_TIMEOUT(seen.at.size(), size_t(2), 5000);
        QVERIFY(seen.at[1] < first);
        QTest::qWait(int((first - monotonicNs()) / NsPerMs) + 40); // the alarm passes, no tick
        QCOMPARE(seen.at.size(), size_t(2));
        relay.post(); // a tick after its alarm: the alarm has moved on, so it wakes the UI
        QTRY_COMPARE_WITH_TIMEOUT(seen.at.size(), size_t(3), 5000);
    }

    // On the real timer: every tick is delivered (none is left waiting for an
    // alarm), never before its deadline, and never more often than it ticks.
    void realTicksReachTheUiThreadOnTheirDeadlines()
    {
        PosixTimerService service;
        uint32_t id = 0;
        TickRelay relay([&] { return service.eventTiming(id); });
        Deliveries seen(relay);
        std::atomic<int> posted{0};
        struct Tick {
            TickRelay* relay;
            std::atomic<int>* posted;
        } tick{&relay, &posted};
        auto callback = [](uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
            auto* t = reinterpret_cast<Tick*>(user);
            t->relay->post();
            ++*t->posted;
        };
        id = service.timeSetEvent(20, 1, callback, reinterpret_cast<uintptr_t>(&tick),
                                  TIME_PERIODIC);
        QVERIFY(id != 0);
        const EventTiming grid = service.eventTiming(id);
        QTRY_VERIFY_WITH_TIMEOUT(posted >= 15, 10000);
        service.timeKillEvent(id);
        const int ticks = posted;
        // The last tick comes to the UI thread without another one after it.
        QTRY_VERIFY_WITH_TIMEOUT(!seen.at.empty() &&
                                     seen.at.back() >=
                                         grid.firstDeadlineNs + (ticks - 1) * grid.periodNs,
                                 5000);
        QVERIFY(seen.at.size() <= size_t(ticks));
        QVERIFY(seen.at.size() >= 2);
        for (size_t i = 0; i < seen.at.size(); ++i)
            QVERIFY2(seen.at[i] >= grid.firstDeadlineNs + int64_t(i) * grid.periodNs,
                     qPrintable(QStringLiteral("delivery %1 before its deadline").arg(i)));
    }
};

QTEST_GUILESS_MAIN(TestTickRelay)
#include "tst_tickrelay.moc"
