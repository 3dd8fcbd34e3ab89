// SPDX-License-Identifier: GPL-3.0-or-later
// The plain classes beside the main window, without a window: the tap meter,
// the metronome's click and the player's file.
#include "platform/shared/Exception.h"
#include "platform/shared/MonotonicClock.h"
#include "tests/fakes/FakeClickService.h"
#include "tests/fakes/FakeFileTempoService.h"
#include "tests/fakes/FakeLinkService.h"
#include "tests/fakes/FakeMediaService.h"
#include "tests/fakes/FakeTickCount.h"
#include "tests/fakes/FakeTimerService.h"
#include "components/MMTimer.h"
#include "platform/sound/MediaPlayer.h"
#include "app/Metronome.h"
#include "app/MetronomeState.h"
#include "app/PracticeBeats.h"
#include "app/PlayerFile.h"
#include "app/BeatPeriod.h"
#include "app/SpeedTrainer.h"
#include "platform/shared/TagValue.h"
#include "app/TapMeter.h"

#include <QTest>

namespace {
class Beat : public QObject {
public:
    void tick(TObject*, uint32_t) {}
};

// A metronome on fakes: the strip's timer (the fake's event n starts at n
// seconds), 500 ms a beat, its state at 120 BPM shown through the timer's Tag,
// a click and a Link session.
struct MetronomeRig {
    FakeTimerService timers;
    FakeTickCount ticks;
    FakeClickService clicks;
    Beat beat;
    TMMTimer timer{nullptr, timers, ticks};
    MetronomeState state{0, 120};
    TagValue tempo;
    FakeLinkService links;
    Metronome metronome{timer, state, timers, clicks, links};

    MetronomeRig()
    {
        timer.setInterval(500);
        timer.setOnTimer(TNotifyTimeEvent(&beat, &Beat::tick));
        state.showThrough(timer.Tag, tempo);
    }
};
} // namespace

class TestWindowParts : public QObject {
    Q_OBJECT
private slots:
    // The meter keeps the window's TapCount and TapStartTick, and the tempo the
    // last press that had one gave.
    void tapMeter_data()
    {
        QTest::addColumn<QList<uint>>("ticks");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown"); // "" while no tempo is shown
        QTest::addColumn<double>("spread"); // -1 while there is none
        QTest::newRow("waiting") << QList<uint>{} << -1 << "" << -1.0;
        QTest::newRow("first press") << QList<uint>{1000} << 0 << "" << -1.0;
        QTest::newRow("two presses") << QList<uint>{1000, 1500} << 1 << "120.000" << -1.0;
        QTest::newRow("on the first press's tick") << QList<uint>{1000, 1000} << 1 << "" << -1.0;
        QTest::newRow("then later") << QList<uint>{1000, 1000, 1500} << 2 << "240.000" << 353.6;
        QTest::newRow("across the counter's wrap")
            << QList<uint>{0xFFFFFF00u, 0xFFFFFF00u + 500, 0xFFFFFF00u + 1100} << 2 << "109.091"
            << 70.7;
    }
    void tapMeter()
    {
        QFETCH(QList<uint>, ticks);
        QFETCH(int, count);
        QFETCH(QString, shown);
        QFETCH(double, spread);
        int32_t TapCount = 7;
        uint32_t TapStartTick = 0;
        TapMeter meter(TapCount, TapStartTick);
        meter.reset();
        for (uint t : ticks)
            meter.press(t);
        QCOMPARE(TapCount, count);
        QCOMPARE(meter.presses(), count + 1);
        if (!ticks.isEmpty())
            QCOMPARE(TapStartTick, ticks.first());
        QCOMPARE(QString::fromStdString(meter.shownNumber(".").value_or("")), shown);
        QCOMPARE(meter.tempo().has_value(), !shown.isEmpty());
        QCOMPARE(qRound(meter.spread().value_or(-1) * 10) / 10.0, spread);
    }

    void tapMeterResetForgetsTheMeasurement()
    {
        int32_t TapCount = -1;
        uint32_t TapStartTick = 0;
        TapMeter meter(TapCount, TapStartTick);
        for (uint t : {0u, 500u, 1000u, 1600u})
            meter.press(t);
        QCOMPARE(meter.shownNumber(",").value_or(""), std::string("112,500"));
        meter.reset();
        QCOMPARE(TapCount, -1);
        QVERIFY(!meter.tempo());
        QVERIFY(!meter.spread());
        meter.press(5000);
        QCOMPARE(TapStartTick, 5000u);
        QVERIFY(!meter.tempo());
    }

    // "Start again after a pause": a press more than 2 s after the last one
    // begins a new measurement when on; off, the pause only lowers the average.
    void tapMeterAfterAPause_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QList<uint>>("ticks");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        const QList<uint> songs{0,    500,  1000, 1500, 2000, 2500, 3000, 3500, // 120
                                6500, 7167, 7833, 8500, 9167, 9833, 10500};   // 90 after 3 s
        QTest::newRow("on: the second song alone") << true << songs << 6 << "90.000";
        QTest::newRow("off: both songs") << false << songs << 14 << "80.000";
        QTest::newRow("on: 2000 ms is no pause") << true << QList<uint>{0, 2000, 4000} << 2 << "30.000";
        QTest::newRow("on: 2001 ms is one") << true << QList<uint>{0, 500, 2501} << 0 << "";
        QTest::newRow("on: across the counter's wrap")
            << true << QList<uint>{0xFFFFF000u, 0xFFFFF000u + 500, 0x1000u, 0x1000u + 400} << 1
            << "150.000";
    }
    void tapMeterAfterAPause()
    {
        QFETCH(bool, on);
        QFETCH(QList<uint>, ticks);
        QFETCH(int, count);
        QFETCH(QString, shown);
        int32_t TapCount = -1;
        uint32_t TapStartTick = 0;
        TapMeter meter(TapCount, TapStartTick);
        meter.restartAfterPause(on);
        for (uint t : ticks)
            meter.press(t);
        QCOMPARE(TapCount, count);
        QCOMPARE(QString::fromStdString(meter.shownNumber(".").value_or("")), shown);
    }

    // The click keeps to the running event's deadlines (the fake's event n
    // starts at n seconds), 5 ms later as the strip shows them.
    void metronomeClick()
    {
        MetronomeRig rig;
        auto& [timers, ticks, clicks, beat, timer, state, tempo, links, metronome] = rig;
        metronome.keepClickWithStrip(true); // switched off: the click is not asked
        QCOMPARE(clicks.log, QStringList());
        metronome.switchClick(true); // the strip is off
        metronome.keepClickWithStrip(false);
        timer.Tag = 1;
        metronome.keepClickWithStrip(true);
        metronome.switchClick(false);
        metronome.keepClickWithStrip(true);
        metronome.switchClick(true); // the strip flashes: the beats to come
        QCOMPARE(clicks.log, QStringList({"open", "stop", "stop", "follow 1005000000 500000000",
                                          "close", "open", "join 1005000000 500000000"}));
        QVERIFY(metronome.clickOn());

        metronome.setTempo(90);
        QCOMPARE(tempo, 90);
        QCOMPARE(state.tempo(), 90);
        QCOMPARE(timer.Interval(), 500u); // the beat is not restarted
    }

    // A count-in's bar is the click at once and the beats after it: a strip
    // started again at the tempo it had keeps its event, whose next beat may
    // come a fraction of a beat after that click, and must not sound as one
    // more beat before the bar's end (a bar of 3 once sounded 4 clicks).
    void countInAfterARestartAtTheSameTempo_data()
    {
        QTest::addColumn<int>("nextBeatMs"); // the kept event's next beat, from the start
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<int>("counted"); // the clicks before the strip changes
        QTest::newRow("a fifth of a beat on") << 100 << 3 << 3;
        QTest::newRow("past a quarter beat") << 300 << 3 << 3;
        QTest::newRow("one to a bar counts four") << 100 << 1 << 4;
    }
    void countInAfterARestartAtTheSameTempo()
    {
        QFETCH(int, nextBeatMs);
        QFETCH(int, beatsPerBar);
        QFETCH(int, counted);
        constexpr int64_t Ms = 1000000;
        constexpr int64_t PeriodNs = 500 * Ms;
        MetronomeRig rig;
        auto& [timers, ticks, clicks, beat, timer, state, tempo, links, metronome] = rig;
        metronome.setBeatsPerBar(beatsPerBar);
        metronome.setCountIn(true);
        metronome.switchClick(true);

        const int64_t startNs = monotonicNs();
        timers.alignEvent(timer.TimerID(), startNs + nextBeatMs * Ms, PeriodNs);
        timer.Tag = 1;
        metronome.keepClickWithStrip(true);
        QVERIFY(!metronome.stripShows());

        const QStringList follow = clicks.log.last().split(' ');
        QCOMPARE(follow.value(0), QStringLiteral("follow"));
        const int64_t firstNs = follow.value(1).toLongLong();
        QCOMPARE(follow.value(2).toLongLong(), PeriodNs);
        const int64_t endNs = metronome.barLineNs();
        QCOMPARE(((endNs - firstNs) % PeriodNs + PeriodNs) % PeriodNs, 0); // on a beat
        // The click at once, then the grid's beats the speaker has not passed
        // yet (its output lies well over 20 ms ahead) up to the bar's end.
        int sounded = 1;
        for (int64_t at = nextGridBeat(firstNs, PeriodNs, startNs + 20 * Ms); at < endNs;
             at += PeriodNs)
            ++sounded;
        QCOMPARE(sounded, counted);
        QVERIFY(endNs - startNs <= counted * PeriodNs + 20 * Ms); // nor one left out
    }

    // With Link on, the session's beats count in, a whole bar of them at least
    // (four with one beat to a bar), and the strip starts on the session's bar
    // line after them: one only a beat away must not cut it to a click.
    void countInWithLinkEndsOnTheSessionsBar_data()
    {
        QTest::addColumn<int>("sinceBarMs"); // the session's bar began this long before the start
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<int>("counted"); // the session's beats before the strip changes
        QTest::newRow("just past a bar line") << 50 << 3 << 5;
        QTest::newRow("past its second beat") << 600 << 3 << 4;
        QTest::newRow("near its end") << 1400 << 3 << 3;
        QTest::newRow("one to a bar counts four") << 100 << 1 << 4;
    }
    void countInWithLinkEndsOnTheSessionsBar()
    {
        QFETCH(int, sinceBarMs);
        QFETCH(int, beatsPerBar);
        QFETCH(int, counted);
        constexpr int64_t Ms = 1000000;
        constexpr int64_t PeriodNs = 500 * Ms; // the session at 120
        MetronomeRig rig;
        auto& [timers, ticks, clicks, beat, timer, state, tempo, links, metronome] = rig;
        metronome.setBeatsPerBar(beatsPerBar);
        metronome.setCountIn(true);
        metronome.switchClick(true);
        metronome.shareWithLink(true);

        const int64_t startNs = monotonicNs();
        links.barNs = startNs - sinceBarMs * Ms;
        timer.Tag = 1;
        metronome.keepClickWithStrip(true);
        QVERIFY(!metronome.stripShows());

        const int64_t endNs = metronome.barLineNs();
        QCOMPARE((endNs - links.barNs) % (beatsPerBar * PeriodNs), 0); // a session bar line
        // The session's beats the speaker has not passed yet, up to the bar line.
        int sounded = 0;
        for (int64_t at = nextGridBeat(links.barNs, PeriodNs, startNs + 20 * Ms); at < endNs;
             at += PeriodNs)
            ++sounded;
        QCOMPARE(sounded, counted);
    }

    // A tempo set by hand while the speed trainer runs (120 to 150 by 10, a
    // bar of one beat) stops it at its next step; a step the metronome was
    // already told of, due on a bar line still ahead, leaves the hand's tempo.
    void aTempoSetByHandStopsTheSpeedTrainer_data()
    {
        QTest::addColumn<bool>("stepTold"); // 130 told before the hand's tempo
        QTest::newRow("between steps") << false;
        QTest::newRow("a step told, its bar line ahead") << true;
    }
    void aTempoSetByHandStopsTheSpeedTrainer()
    {
        QFETCH(bool, stepTold);
        MetronomeRig rig;
        auto& [timers, ticks, clicks, beat, timer, state, tempo, links, metronome] = rig;
        timer.Tag = 1;
        SpeedTrainer trainer(
            metronome,
            [&](int32_t bpm) {
                metronome.setTempo(bpm);
                metronome.keepClickWithStrip(true);
            },
            nullptr);
        bool ended = false;
        connect(&trainer, &SpeedTrainer::ended, this, [&] { ended = true; });
        const QString at130 = QStringLiteral(" %1").arg(int64_t(BeatPeriod(130)) * 1000000);
        const auto told130 = [&] { return timers.log().join(' ').contains(at130); };

        trainer.start({120, 10, 1, 150, TrainerPlan::Then::Hold});
        if (stepTold)
            QTRY_VERIFY_WITH_TIMEOUT(told130(), 3000);
        metronome.setTempo(125); // as an arrow does
        metronome.tempoStepped();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 3000);
        QVERIFY(!trainer.running());
        metronome.afterBeat(); // the strip past the step's bar line
        QCOMPARE(state.tempo(), 125);
        QCOMPARE(told130(), stepTold);
    }

    // The state is the one copy: the two Tags read and write it, every change
    // is told once, from whichever side it came, and a Tag let go keeps its number.
    void metronomeStateShownThroughTags()
    {
        MetronomeState state(0, 120);
        TagValue running;
        TagValue tempo(7); // its own number, until bound
        state.showThrough(running, tempo);
        QCOMPARE(int(tempo), 120);
        QStringList told;
        connect(&state, &MetronomeState::changed, this, [&] {
            told << QStringLiteral("%1 at %2").arg(state.running()).arg(state.tempo());
        });

        running = 1;
        ++tempo;
        tempo = 121; // no change: nothing told
        state.setTempo(90);
        --tempo;
        running = 0;
        QCOMPARE(told, QStringList({"1 at 120", "1 at 121", "1 at 90", "1 at 89", "0 at 89"}));
        QCOMPARE(int(running), 0);
        QCOMPARE(int(tempo), 89);

        tempo.unbind();
        QCOMPARE(int(tempo), 89);
        tempo = 60;
        QCOMPARE(state.tempo(), 89);
        QCOMPARE(told.size(), 5);
    }

    void metronomeClickRefused()
    {
        MetronomeRig rig;
        auto& [timers, ticks, clicks, beat, timer, state, tempo, links, metronome] = rig;
        timer.Tag = 1;
        clicks.openError = QStringLiteral("No sound server");
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, metronome.switchClick(true));
        QVERIFY(!metronome.clickOn());
        metronome.keepClickWithStrip(true);
        QCOMPARE(clicks.log, QStringList({"open"}));
    }

    // Measured once per file chosen or opened; a file that cannot be opened has
    // no tempo, and is measured again once it opens.
    void playerFileTempo()
    {
        FakeMediaService media;
        FakeFileTempoService fileTempo;
        MediaPlayer MP(nullptr, media);
        int32_t tapCount = -1;
        uint32_t tapStart = 0;
        TapMeter taps(tapCount, tapStart);
        PlayerFile file(MP, fileTempo, taps);
        QVERIFY(!file.tempo());
        file.choose("/m/a.mid");
        QCOMPARE(MP.FileName, std::string("/m/a.mid"));
        file.open();
        file.open();
        file.choose("/m/a.mid");
        QCOMPARE(fileTempo.log, QStringList({"measure /m/a.mid"}));
        QVERIFY(file.tempo());

        MP.FileName = "/m/b.wav";
        media.openError = QStringLiteral("refused");
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, file.open());
        QVERIFY(!file.tempo());
        media.openError.reset();
        file.open();
        QCOMPARE(fileTempo.log, QStringList({"measure /m/a.mid", "clear", "measure /m/b.wav"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
