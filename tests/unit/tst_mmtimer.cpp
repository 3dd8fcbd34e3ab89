// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/Exception.h"
#include "tests/fakes/FakeTickCount.h"
#include "tests/fakes/FakeTimerService.h"
#include "components/MMTimer.h"
#include "components/MMTimerMessages.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Keeps both arguments of each tick, so entry n of `senders` and entry n of `ticks` come from the
// same call. The lists have no locking, so use it where ticks are fired on the test's own thread;
// the threaded test uses Tagged and its atomics instead.
class Receiver : public QObject {
public:
    void tick(TObject* Sender, uint32_t dwTickCount)
    {
        senders << Sender;
        ticks << dwTickCount;
    }
    QList<TObject*> senders;
    QList<uint32_t> ticks;
};

// Data ahead of the QObject base: a handler run on an unadjusted object
// pointer reads the wrong fields.
struct Padding {
    int64_t words[3] = {0, 0, 0};
};
class OffsetReceiver : public Padding, public QObject {
public:
    // Stores the object pointer as the method itself sees it, for the test to compare with the
    // address it took outside.
    void tick(TObject*, uint32_t) { seen = this; }
    OffsetReceiver* seen = nullptr;
};

// Adds nothing on purpose: `tick` is inherited, so a handler made from this object names a method
// of another class than the object's own.
class DerivedReceiver : public OffsetReceiver {};

// Two handler classes whose methods notice when they run on the other's object.
template <int Magic> class Tagged : public QObject {
public:
    void tick(TObject*, uint32_t)
    {
        ++calls;
        // `Magic` is fixed in the method, `magic` travels with the object. If Tagged<0xA>::tick
        // ran on a Tagged<0xB>, it would read 0xB, compare it with 0xA and count a wrong call on
        // the object it was run on. That is why both objects' counts have to be checked.
        if (magic != Magic)
            ++wrong;
    }
    // Written only at construction, before the second thread starts, so it needs no atomic.
    int magic = Magic;
    // Atomic because ticks count on the firing thread while the test's loop reads the counts.
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
};

// Passes the length along, since a string_view need not end in a NUL.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

class OverridingTimer : public TMMTimer {
public:
    using TMMTimer::TMMTimer;
    int overrides = 0;

protected:
    // Leaves out the base call, so the assigned handler must stay silent while this count goes up.
    void DoTimer() override { ++overrides; }
};

// A component on the fake service, driven by a little script such as
// "Interval 300; Resolution 300; OnTimer a". The result interleaves the
// service's log with "raise <kind>" for every error an assignment raised.
struct Rig {
    // The order of the members matters: `timer` comes after the service, the clock and the
    // receivers, so it is destroyed before them. Its destructor may still have an event to kill
    // and a period to end on the service.
    FakeTimerService service;
    FakeTickCount clock;
    Receiver a, b;
    std::unique_ptr<TMMTimer> timer;
    // Never cleared by run(), so it holds the last error of the whole script, and stays empty if
    // no step raised one.
    QString lastError;

    explicit Rig(TIMECAPS caps = {1, 1000000})
    {
        // Set before the timer is made, so that the component finds this range however early it
        // asks for it.
        service.caps = caps;
        timer = std::make_unique<TMMTimer>(nullptr, service, clock);
    }

    // Runs the steps in order and goes on after one that raised, so a script can show what state
    // an error leaves behind. Skipping empty parts drops the space after each semicolon; a step of
    // nothing but spaces would leave no word for at(0).
    QStringList run(const QString& script)
    {
        QStringList log;
        for (const QString& step : script.split(u';', Qt::SkipEmptyParts)) {
            const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
            QString raised;
            try {
                // value(1) gives an empty string for a step without an argument, such as
                // "destroy".
                apply(words.at(0), words.value(1));
            } catch (const Exception& e) {
                lastError = QString::fromStdString(e.message());
                raised = QStringLiteral("raise %1").arg(QLatin1String(e.kind()));
            }
            // Drained after each step, also one that raised, and before the raise is added. A
            // failed start therefore reads "begin 300", "set 300 300", "end 300", "raise
            // EOutOfResources": the calls first, then the error that came out of them.
            log << service.log();
            service.clearLog();
            if (!raised.isEmpty())
                log << raised;
        }
        return log;
    }

    // An argument that is missing or not a number becomes 0. Enabled is read as signed so that -1
    // can be given, and any OnTimer argument but a or b assigns an empty handler. "failSet"
    // changes the fake service, not the component.
    void apply(const QString& verb, const QString& arg)
    {
        if (verb == u"Interval")
            timer->setInterval(arg.toUInt());
        else if (verb == u"Resolution")
            timer->setResolution(arg.toUInt());
        else if (verb == u"Enabled")
            timer->setEnabled(arg.toInt());
        else if (verb == u"OnTimer")
            timer->setOnTimer(arg == u"a"   ? TNotifyTimeEvent(&a, &Receiver::tick)
                              : arg == u"b" ? TNotifyTimeEvent(&b, &Receiver::tick)
                                            : TNotifyTimeEvent());
        else if (verb == u"failSet")
            service.failSetEvent = arg == u"1";
        else if (verb == u"destroy")
            timer.reset();
        else
            qFatal("unknown step %s", qPrintable(verb));
    }

    // "Enabled Interval Resolution TimerID", or "destroyed".
    QString state() const
    {
        if (!timer)
            return QStringLiteral("destroyed");
        return QStringLiteral("%1 %2 %3 %4")
            .arg(timer->Enabled())
            .arg(timer->Interval())
            .arg(timer->Resolution())
            .arg(timer->TimerID());
    }
};

} // namespace

// Tests the timer component against a fake service that logs its calls. The table tests drive it
// through Rig scripts and compare the log, the last error or the final properties; the others fire
// events by hand and look at what the handler received. Two tables check the message formatter
// alone, without a timer.
class TestMMTimer : public QObject {
    Q_OBJECT

private slots:
    void constructionStoresDefaultsAndCaps();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row, so
    // the two must be renamed together.
    void callSequences_data();
    void callSequences();
    void boundaries_data();
    void boundaries();
    void messageTexts_data();
    void messageTexts();
    void formatting_data();
    void formatting();
    void tickCarriesSenderAndTickCount();
    void handlerRunsOnItsOwnObject();
    void overriddenDoTimerRunsInstead();
    void ownerFreesAndStops();
    void tickReadsWholeHandlerWhileReassigned();
};

void TestMMTimer::constructionStoresDefaultsAndCaps()
{
    // Limits unlike the other tests' values, so that 7 and 4321 can only have come from the
    // service.
    Rig rig({7, 4321});
    const TMMTimer& t = *rig.timer;
    QCOMPARE(t.Enabled(), 1);
    QCOMPARE(t.Interval(), 1000u);
    QCOMPARE(t.Resolution(), 1000u);
    QVERIFY(!t.OnTimer());
    QCOMPARE(t.TimerID(), 0u);
    QCOMPARE(t.Tag, 0);
    QCOMPARE(t.PeriodMin(), 7u);
    QCOMPARE(t.PeriodMax(), 4321u);
    // Enabled is 1 from the start, but without a handler no period begins and no event is set.
    QVERIFY(rig.service.log().isEmpty());
}

void TestMMTimer::callSequences_data()
{
    QTest::addColumn<uint32_t>("periodMin");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("state");

    // "begin" carries the Resolution, "set" the Interval and then the Resolution. Starting begins
    // the period before setting the event; stopping goes the other way round, kill and then end.
    const QStringList start1000{"begin 1000", "set 1000 1000"};
    const QStringList stop1 = {"kill 1", "end 1000"};
    // Ids show only in "kill" and in the state's last number, so both starts read the same here
    // though the second event has id 2.
    const QStringList restart = start1000 + stop1 + start1000;

    QTest::newRow("handler sets one event") << 1u << "OnTimer a" << start1000 << "1 1000 1000 1";
    // Assigning Interval also sets Resolution to the same value; before there is a handler neither
    // assignment reaches the service.
    QTest::newRow("layout starts once") << 1u << "Interval 300; Resolution 300; OnTimer a"
                                        << QStringList{"begin 300", "set 300 300"} << "1 300 300 1";
    QTest::newRow("layout, Interval 500, destroy")
        << 1u << "Interval 300; Resolution 300; OnTimer a; Interval 500; destroy"
        << QStringList{"begin 300", "set 300 300", "kill 1", "end 300",
                       "begin 500", "set 500 500", "kill 2", "end 500"}
        << "destroyed";
    // The event keeps running with the resolution it was started with, 100, while the property
    // already says 500.
    QTest::newRow("same Interval resets Resolution, no restart")
        << 1u << "Interval 500; Resolution 100; OnTimer a; Interval 500"
        << QStringList{"begin 100", "set 500 100"} << "1 500 500 1";
    // A period must be ended with the value it was begun with. Resolution reads 500 by then, so
    // the component has to remember the 100 it began with rather than use the property.
    QTest::newRow("period ends with the value that began it")
        << 1u << "Interval 500; Resolution 100; OnTimer a; Interval 500; Enabled 0"
        << QStringList{"begin 100", "set 500 100", "kill 1", "end 100"} << "0 500 500 0";
    // Interval and Resolution both change to 800, yet there is one stop and one start, not one for
    // each property.
    QTest::newRow("new Interval restarts once")
        << 1u << "Interval 500; Resolution 100; OnTimer a; Interval 800"
        << QStringList{"begin 100", "set 500 100", "kill 1", "end 100", "begin 800", "set 800 800"}
        << "1 800 800 2";
    QTest::newRow("new Resolution restarts once")
        << 1u << "OnTimer a; Resolution 200"
        << start1000 + stop1 + QStringList{"begin 200", "set 1000 200"} << "1 1000 200 2";
    QTest::newRow("same Resolution does nothing")
        << 1u << "OnTimer a; Resolution 1000" << start1000 << "1 1000 1000 1";
    QTest::newRow("stopped: Interval and Resolution never start")
        << 1u << "Interval 500; Resolution 200; Interval 700; Resolution 700" << QStringList{}
        << "1 700 700 0";
    // -1 is as true as 1, so nothing restarts and the stored value stays 1.
    QTest::newRow("Enabled to its truth value does nothing")
        << 1u << "OnTimer a; Enabled 1; Enabled -1" << start1000 << "1 1000 1000 1";
    QTest::newRow("Enabled off stops, on sets a new event")
        << 1u << "OnTimer a; Enabled 0; Enabled 1" << restart << "1 1000 1000 2";
    QTest::newRow("handler while disabled is only stored")
        << 1u << "Enabled 0; OnTimer a" << QStringList{} << "0 1000 1000 0";
    // The number is stored as given, hence 7 in the state and not 1.
    QTest::newRow("any nonzero Enabled starts")
        << 1u << "Enabled 0; OnTimer a; Enabled 7" << start1000 << "7 1000 1000 1";
    QTest::newRow("same handler restarts with a new id")
        << 1u << "OnTimer a; OnTimer a" << restart << "1 1000 1000 2";
    QTest::newRow("other handler restarts")
        << 1u << "OnTimer a; OnTimer b" << restart << "1 1000 1000 2";
    QTest::newRow("no handler stops")
        << 1u << "OnTimer a; OnTimer none" << start1000 + stop1 << "1 1000 1000 0";
    QTest::newRow("no handler while stopped does nothing")
        << 1u << "OnTimer none" << QStringList{} << "1 1000 1000 0";
    // The minimum is 0 in this row and the next so that the range check lets an Interval of 0
    // through.
    QTest::newRow("Interval 0 stops")
        << 0u << "OnTimer a; Interval 0" << start1000 + stop1 << "1 0 0 0";
    // A later Interval of 300 starts nothing, though a handler is stored and Enabled is 1:
    // Interval restarts a running event but does not start a stopped one.
    QTest::newRow("Interval 0 keeps a handler from starting")
        << 0u << "Interval 0; OnTimer a; Interval 300" << QStringList{} << "1 300 300 0";
    // No "kill", as there is no event to kill, but the period already begun is given back before
    // the error is raised.
    QTest::newRow("failed start ends its period")
        << 1u << "failSet 1; Interval 300; Resolution 300; OnTimer a"
        << QStringList{"begin 300", "set 300 300", "end 300", "raise EOutOfResources"}
        << "1 300 300 0";
    QTest::newRow("after a failed start Interval does not retry, the handler does")
        << 1u << "failSet 1; OnTimer a; failSet 0; Interval 500; OnTimer a"
        << QStringList{"begin 1000", "set 1000 1000", "end 1000", "raise EOutOfResources",
                       "begin 500",  "set 500 500"}
        << "1 500 500 1";
    // The second start needs no new OnTimer, which shows that the handler outlives the failed
    // start.
    QTest::newRow("after a failed start Enabled off and on retries")
        << 1u << "failSet 1; OnTimer a; failSet 0; Enabled 0; Enabled 1"
        << QStringList{"begin 1000", "set 1000 1000", "end 1000", "raise EOutOfResources",
                       "begin 1000", "set 1000 1000"}
        << "1 1000 1000 1";
    // The old event is gone before the new one is tried, so a failure leaves none; destroying then
    // has nothing to kill or end.
    QTest::newRow("failed restart leaves it stopped for good")
        << 1u << "OnTimer a; failSet 1; Interval 500; destroy"
        << start1000 + stop1 +
               QStringList{"begin 500", "set 500 500", "end 500", "raise EOutOfResources"}
        << "destroyed";
    // Values are checked before anything is stopped, so no "kill" appears. 9 is below the minimum
    // of 10; 1001 is within the range but above the Interval of 1000.
    QTest::newRow("rejected values leave the event running")
        << 10u << "OnTimer a; Interval 9; Resolution 9; Resolution 1001"
        << start1000 +
               QStringList{"raise EPropertyError", "raise EPropertyError", "raise EPropertyError"}
        << "1 1000 1000 1";
    QTest::newRow("destroying a stopped component calls nothing")
        << 1u << "Interval 300; destroy" << QStringList{} << "destroyed";
}

void TestMMTimer::callSequences()
{
    QFETCH(uint32_t, periodMin);
    QFETCH(QString, script);
    QFETCH(QStringList, log);
    QFETCH(QString, state);

    Rig rig({periodMin, 5000});
    QCOMPARE(rig.run(script), log);
    QCOMPARE(rig.state(), state);
    // One period outstanding exactly while an event is set, and one event at most.
    const bool running = rig.timer && rig.timer->TimerID() != 0;
    QCOMPARE(rig.service.outstandingPeriods().size(), running ? 1u : 0u);
    QCOMPARE(rig.service.eventsSet(), running ? 1u : 0u);
    // Asked only while an event is set, as a stopped or destroyed timer has no id to look up.
    if (running)
        QCOMPARE(rig.service.intervalOf(rig.timer->TimerID()), rig.timer->Interval());
}

// The full-width characters spelled out as UTF-8 bytes.
#define IDEOGRAPHIC_SPACE "\xE3\x80\x80"
// Kept as literals of their own because a hex escape takes every hex digit that follows: "\x88"
// and "10 " written as one literal would be read as a single, too long escape.
#define FW_OPEN "\xEF\xBC\x88"
#define FW_CLOSE "\xEF\xBC\x89"
#define FW_TILDE "\xEF\xBD\x9E"
#define MIDDLE_DOT "\xE3\x83\xBB"

void TestMMTimer::boundaries_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("state");

    const QString interval = QString::fromUtf8(
        "Intervalの値がタイマ" MIDDLE_DOT "デバイスの能力を超えています" IDEOGRAPHIC_SPACE FW_OPEN
        "10 " FW_TILDE " 5000" FW_CLOSE);
    const QString resolution = QString::fromUtf8(
        "Resolutionの値がタイマ" MIDDLE_DOT "デバイスの能力を超えています" IDEOGRAPHIC_SPACE FW_OPEN
        "10 " FW_TILDE " 5000" FW_CLOSE);
    // The text names the current Interval, 500, not the rejected 501.
    const QString over500 = QString::fromUtf8(
        "Resolutionの値がIntervalの値を超えています" IDEOGRAPHIC_SPACE FW_OPEN "500" FW_CLOSE);

    QTest::newRow("Interval at min") << "Interval 10"
                                     << ""
                                     << "1 10 10 0";
    QTest::newRow("Interval at max") << "Interval 5000"
                                     << ""
                                     << "1 5000 5000 0";
    QTest::newRow("Interval below min") << "Interval 9" << interval << "1 1000 1000 0";
    QTest::newRow("Interval above max") << "Interval 5001" << interval << "1 1000 1000 0";
    QTest::newRow("Resolution at min") << "Resolution 10"
                                       << ""
                                       << "1 1000 10 0";
    // Interval goes up first because Resolution may not exceed it. That also sets Resolution to
    // 5000, so it is lowered to 100 to make the last step a real change.
    QTest::newRow("Resolution at max") << "Interval 5000; Resolution 100; Resolution 5000"
                                       << ""
                                       << "1 5000 5000 0";
    QTest::newRow("Resolution below min") << "Resolution 9" << resolution << "1 1000 1000 0";
    // 5001 breaks both rules, being above the maximum and above the Interval of 1000; the range
    // message is expected, so that check comes first.
    QTest::newRow("Resolution above max and Interval")
        << "Resolution 5001" << resolution << "1 1000 1000 0";
    // Resolution is lowered to 100 first, so the state can tell a kept value from one cut down to
    // the Interval of 500.
    QTest::newRow("Resolution above Interval")
        << "Interval 500; Resolution 100; Resolution 501" << over500 << "1 500 100 0";
    QTest::newRow("Resolution equal to Interval") << "Interval 500; Resolution 500"
                                                  << ""
                                                  << "1 500 500 0";
}

void TestMMTimer::boundaries()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(QString, state);

    Rig rig({10, 5000});
    rig.run(script);
    QCOMPARE(rig.lastError, error);
    QCOMPARE(rig.state(), state);
}

void TestMMTimer::messageTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int32_t>>("args");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("1 STimerEventFailed")
        << bytes(STimerEventFailed) << QList<int32_t>{}
        << QByteArray("timeSetEvent関数の戻り値が\xEF\xBC\x90です\xE3\x80\x82タイマ" MIDDLE_DOT
                      "イベント\xEF\xBC\xA9\xEF\xBC\xA4を取得できません");
    QTest::newRow("2 SIntervalRange")
        << bytes(SIntervalRange) << QList<int32_t>{1, 1000000}
        << QByteArray("Intervalの値がタイマ" MIDDLE_DOT
                      "デバイスの能力を超えています" IDEOGRAPHIC_SPACE FW_OPEN "1 " FW_TILDE
                      " 1000000" FW_CLOSE);
    QTest::newRow("3 SResolutionRange")
        << bytes(SResolutionRange) << QList<int32_t>{1, 1000000}
        << QByteArray("Resolutionの値がタイマ" MIDDLE_DOT
                      "デバイスの能力を超えています" IDEOGRAPHIC_SPACE FW_OPEN "1 " FW_TILDE
                      " 1000000" FW_CLOSE);
    QTest::newRow("4 SResolutionOverInterval")
        << bytes(SResolutionOverInterval) << QList<int32_t>{300}
        << QByteArray("Resolutionの値がIntervalの値を超えています" IDEOGRAPHIC_SPACE FW_OPEN
                      "300" FW_CLOSE);
}

void TestMMTimer::messageTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int32_t>, args);
    QFETCH(QByteArray, expected);

    std::string formatted;
    // A braced list has its length fixed in the source, so each number of arguments needs its own
    // call. The rows hold none, one or two; a third would be dropped by the last branch.
    if (args.isEmpty())
        formatted = FormatTimerMessage(text.toStdString(), {});
    else if (args.size() == 1)
        formatted = FormatTimerMessage(text.toStdString(), {args[0]});
    else
        formatted = FormatTimerMessage(text.toStdString(), {args[0], args[1]});
    QCOMPARE(QByteArray::fromStdString(formatted), expected);
}

void TestMMTimer::formatting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Arguments 7 and -1 in each row.
    QTest::newRow("signed 32-bit") << QByteArray("(%d ~ %d)") << QByteArray("(7 ~ -1)");
    // Conversions other than %d also use up no argument: the %d after "%s%n" still gets the first
    // one, 7.
    QTest::newRow("other conversions stay text")
        << QByteArray("%s%n %d %x") << QByteArray("%s%n 7 %x");
    QTest::newRow("percent sign") << QByteArray("100%% %d") << QByteArray("100% 7");
    // A %d with no argument left stays as it is.
    QTest::newRow("more placeholders than arguments")
        << QByteArray("%d %d %d") << QByteArray("7 -1 %d");
}

void TestMMTimer::formatting()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const auto formatted = FormatTimerMessage(text.toStdString(), {7, int32_t(0xFFFFFFFFu)});
    QCOMPARE(QByteArray::fromStdString(formatted), expected);
}

void TestMMTimer::tickCarriesSenderAndTickCount()
{
    Rig rig;
    rig.run("OnTimer a");
    // Above 2147483647, the largest signed 32-bit value, so a count passed through a signed type
    // would show. The 5 that follows is smaller, as after the counter's wrap.
    rig.clock.now = 4000000000u;
    QVERIFY(rig.service.fire());
    rig.clock.now = 5;
    QVERIFY(rig.service.fire());
    QCOMPARE(rig.a.senders, (QList<TObject*>{rig.timer.get(), rig.timer.get()}));
    QCOMPARE(rig.a.ticks, (QList<uint32_t>{4000000000u, 5}));
    // One read per tick, and none for assigning the handler.
    QCOMPARE(rig.clock.reads, 2);
}

void TestMMTimer::handlerRunsOnItsOwnObject()
{
    Rig rig;
    // The method is inherited, and QObject is not the object's first base.
    DerivedReceiver receiver;
    const TNotifyTimeEvent handler(&receiver, &OffsetReceiver::tick);
    rig.timer->setOnTimer(handler);
    QVERIFY(rig.timer->OnTimer() == handler);
    QVERIFY(rig.service.fire());
    QCOMPARE(receiver.seen, static_cast<OffsetReceiver*>(&receiver));
}

void TestMMTimer::overriddenDoTimerRunsInstead()
{
    FakeTimerService service;
    FakeTickCount clock;
    Receiver receiver;
    OverridingTimer timer(nullptr, service, clock);
    // The handler never runs here, but without one no event would be set and there would be
    // nothing to fire.
    timer.setOnTimer(TNotifyTimeEvent(&receiver, &Receiver::tick));
    QVERIFY(service.fire());
    QCOMPARE(timer.overrides, 1);
    QVERIFY(receiver.ticks.isEmpty());
}

void TestMMTimer::ownerFreesAndStops()
{
    FakeTimerService service;
    FakeTickCount clock;
    Receiver receiver;
    auto* owner = new QObject;
    auto* timer = new TMMTimer(owner, service, clock);
    timer->setObjectName(QStringLiteral("TMM"));
    QCOMPARE(owner->findChild<TMMTimer*>(QStringLiteral("TMM")), timer);
    timer->setOnTimer(TNotifyTimeEvent(&receiver, &Receiver::tick));
    // Drops the start's calls, so that the log below holds only what deleting the owner caused.
    service.clearLog();

    delete owner;
    QCOMPARE(service.log(), (QStringList{"kill 1", "end 1000"}));
    QCOMPARE(service.eventsSet(), 0u);
    // 1 was the id of the killed event; firing it must find nothing, as the timer's memory is
    // gone.
    QVERIFY(!service.fire(1));
}

// Ticks fired from another thread while the handler flips between two objects
// of different classes: a tick must never pair one's method with the other's
// object. Under ThreadSanitizer this also checks that the hand-over is a clean
// publication.
void TestMMTimer::tickReadsWholeHandlerWhileReassigned()
{
    FakeTimerService service;
    SystemTickCount clock;
    Tagged<0xA> alpha;
    Tagged<0xB> beta;
    TMMTimer timer(nullptr, service, clock);
    const TNotifyTimeEvent toAlpha(&alpha, &Tagged<0xA>::tick);
    const TNotifyTimeEvent toBeta(&beta, &Tagged<0xB>::tick);
    timer.setOnTimer(toAlpha);

    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done.load())
            service.fire();
    });
    // Bounds the wait on a slow machine. The loop makes at least 2000 assignments, then goes on
    // until both objects have had 20 calls or 10 s have passed.
    const QDeadlineTimer patience(10000);
    for (int i = 0; i < 2000 || ((alpha.calls < 20 || beta.calls < 20) && !patience.hasExpired());
         ++i)
        timer.setOnTimer(i % 2 == 0 ? toBeta : toAlpha);
    done = true;
    // Joined before the checks, because a failing QVERIFY returns at once: destroying a thread
    // still joinable ends the program, and the thread uses locals of this function.
    ticker.join();

    // Without calls on both objects the zero counts below would prove nothing.
    QVERIFY(alpha.calls > 0 && beta.calls > 0);
    QCOMPARE(alpha.wrong.load(), 0);
    QCOMPARE(beta.wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestMMTimer)
#include "tst_mmtimer.moc"
