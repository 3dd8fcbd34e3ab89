// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PracticeBeats.h"

#include <QTest>

using Then = TrainerPlan::Then;

// The speed trainer's steps and the grid's next beat.
class TestPracticeBeats : public QObject {
    Q_OBJECT
private slots:
    // Bar by bar from the start: the tempo each bar keeps, and where the next
    // change falls (-1: none, the plan holds).
    void trainerSteps_data()
    {
        // start, step, every, target and then describe the plan. The two lists hold one value per
        // bar, counted from 0, and must be equally long.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("then");
        QTest::addColumn<QList<int>>("tempoPerBar");
        QTest::addColumn<QList<int>>("nextChange");
        // From 96 to 120 takes 24 / 4 = 6 steps of 2 bars each, so 120 begins at bar 12. Bars 0
        // and 1 both name bar 2 as the next change; from bar 12 on there is none.
        QTest::newRow("96 to 120 by 4 every 2 bars, then hold")
            << 96 << 4 << 2 << 120 << int(Then::Hold)
            << QList<int>{96, 96, 100, 100, 104, 104, 108, 108, 112, 112, 116, 116, 120, 120, 120, 120}
            << QList<int>{2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, -1, -1, -1, -1};
        // 107 + 7 would be 114, past the target, so the second step ends at 110.
        QTest::newRow("the last step stops at the target")
            << 100 << 7 << 1 << 110 << int(Then::Hold) << QList<int>{100, 107, 110, 110}
            << QList<int>{1, 2, -1, -1};
        // The target lasts one full stage before the return: 110 at bar 2, then 100 at bar 3. The
        // plan repeats, so a next change exists at every bar.
        QTest::newRow("back to the start")
            << 100 << 5 << 1 << 110 << int(Then::BackToStart)
            << QList<int>{100, 105, 110, 100, 105, 110, 100} << QList<int>{1, 2, 3, 4, 5, 6, 7};
        // The turning points are not doubled: 115 fills bars 6 and 7, 110 follows at bar 8, and
        // 100 at bars 12 and 13 is followed by 105.
        QTest::newRow("step back down")
            << 100 << 5 << 2 << 115 << int(Then::StepDown)
            << QList<int>{100, 100, 105, 105, 110, 110, 115, 115, 110, 110, 105, 105, 100, 100, 105}
            << QList<int>{2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16};
        // The step stays positive; the direction comes from the target lying below the start.
        QTest::newRow("downwards") << 120 << 10 << 1 << 100 << int(Then::Hold)
                                   << QList<int>{120, 110, 100, 100} << QList<int>{1, 2, -1, -1};
        // The way back uses the same tempos as the way there: after 95 comes 100, not 95 + 10 =
        // 105.
        QTest::newRow("downwards, the last step stops at the target, then back up")
            << 120 << 10 << 1 << 95 << int(Then::StepDown)
            << QList<int>{120, 110, 100, 95, 100, 110, 120, 110}
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        // With no distance to cover there are no steps, so the plan holds although BackToStart is
        // chosen.
        QTest::newRow("start at the target holds")
            << 120 << 4 << 2 << 120 << int(Then::BackToStart) << QList<int>{120, 120, 120}
            << QList<int>{-1, -1, -1};
    }
    void trainerSteps()
    {
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, every);
        QFETCH(int, target);
        QFETCH(int, then);
        QFETCH(QList<int>, tempoPerBar);
        QFETCH(QList<int>, nextChange);
        // Filled by position, so the order must follow the fields of TrainerPlan; then travels
        // through the table as int and is cast back here.
        const TrainerPlan plan{start, step, every, target, Then(then)};
        QList<int> tempos, changes;
        for (int bar = 0; bar < tempoPerBar.size(); ++bar) {
            tempos << trainerTempoAt(plan, bar);
            // No further change becomes -1, which cannot be mistaken for a bar, as bars count from
            // 0.
            changes << int(nextTrainerChange(plan, bar).value_or(-1));
        }
        QCOMPARE(tempos, tempoPerBar);
        QCOMPARE(changes, nextChange);
    }

    void trainerItem()
    {
        // The text shows only the start and the target; step, bars and ending do not appear in it.
        QCOMPARE(QString::fromStdString(trainerItemText({96, 4, 2, 120, Then::Hold})),
                 QStringLiteral("Speed trainer: 96 \u2192 120 BPM"));
    }

    // A grid's first point after now, whichever side of now its first one lies:
    // a running event's next beat, a session's next bar line.
    void nextGridBeat_data()
    {
        QTest::addColumn<qint64>("barNs");
        QTest::addColumn<qint64>("nowNs");
        QTest::addColumn<qint64>("end");
        QTest::newRow("first before now") << qint64(1000) << qint64(3500) << qint64(5000);
        // The points before 9000 count too: 7000, 5000, 3000. The distance is -5500, and a
        // division by 2000 that rounds towards zero would lead to 7000, so it has to round down.
        QTest::newRow("first after now") << qint64(9000) << qint64(3500) << qint64(5000);
        // 3000 is itself a point of the grid, and the result must lie strictly after now.
        QTest::newRow("now on a point: the next") << qint64(1000) << qint64(3000) << qint64(5000);
        // The grid runs -7000, -5000, -3000, -1000, and the last of these is the first after
        // -2500.
        QTest::newRow("negative times") << qint64(-7000) << qint64(-2500) << qint64(-1000);
    }
    void nextGridBeat()
    {
        QFETCH(qint64, barNs);
        QFETCH(qint64, nowNs);
        QFETCH(qint64, end);
        // The leading :: is needed because the slot of the same name hides the free function. The
        // spacing is 2000 in all rows.
        QCOMPARE(::nextGridBeat(barNs, 2000, nowNs), end);
    }
};

// Creates no application object, as these tests only calculate and need no event loop.
QTEST_APPLESS_MAIN(TestPracticeBeats)
#include "tst_practicebeats.moc"
