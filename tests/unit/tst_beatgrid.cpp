// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/BeatTimes.h"
#include "app/FileBeatGrid.h"
#include "app/TapPhase.h"

#include <QTest>

// Checks beat arithmetic on fixed numbers: fitting a line through taps, placing a millisecond tick
// on the nanosecond clock, finding the beat and downbeat around a moment, and resampling a beat
// list. Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// for each row. Columns are fetched by name and type, so the two slots of a pair must agree on
// both. Declaring the metatype lets a column hold a whole list of beat times.
Q_DECLARE_METATYPE(std::vector<double>)

// Where the beats fall: the taps' phase, a file's beats on the clock, and
// beats taken to another level of the same pulse.
class TestBeatGrid : public QObject {
    Q_OBJECT
private slots:
    // The last press's beat is the line through all presses, so one press's
    // slip does not move the beat by its whole size.
    void tapPhase_data()
    {
        QTest::addColumn<QList<int>>("slips"); // ms off a 500 ms grid, one a press
        QTest::addColumn<double>("beat");      // the last press's beat, ms after the first press
        QTest::addColumn<double>("within");
        QTest::newRow("on the grid") << QList<int>{0, 0, 0, 0} << 1500.0 << 0.001;
        // Times count from the first press, itself 3 ms late, so the true last beat is 3500 - 3 =
        // 3497. A least-squares line through these slips gives 3499, inside the 3 ms allowed.
        QTest::newRow("+-5 ms, last one late")
            << QList<int>{3, -5, 4, -2, 5, -4, 1, 5} << 3497.0 << 3.0;
        // Least squares over eight presses: the mean slip is 5 ms and the slope 10/3 ms a press,
        // so 3.5 presses past the middle the line is 5 + 35/3 = 50/3 ms late, not 40.
        QTest::newRow("last press 40 ms late")
            << QList<int>{0, 0, 0, 0, 0, 0, 0, 40} << 3500 + 50.0 / 3 << 0.001;
        QTest::newRow("two presses") << QList<int>{0, 7} << 507.0 << 0.001;
    }
    void tapPhase()
    {
        QFETCH(QList<int>, slips);
        QFETCH(double, beat);
        QFETCH(double, within);
        TapPhase phase;
        const uint32_t first = 0xFFFFF000u; // across the counter's wrap
        for (int i = 0; i < slips.size(); ++i)
            phase.press(first + uint32_t(500 * i + slips[i] - slips[0]), i);
        const std::optional<double> last = phase.lastBeatMs();
        // Ends the test on an empty result, before the next line dereferences it.
        QVERIFY(last);
        QVERIFY2(std::abs(*last - beat) <= within, qPrintable(QString::number(*last)));
    }

    void tapPhaseNeedsTwoPressesAndStartsAfresh()
    {
        TapPhase phase;
        phase.press(100, 0);
        QVERIFY(!phase.lastBeatMs());
        phase.press(600, 1);
        // Index 0 drops the presses before it, so the beat counts from 5000 and comes out as 400,
        // not as a fit through 100 and 600.
        phase.press(5000, 0); // a new measurement
        phase.press(5400, 1);
        QCOMPARE(*phase.lastBeatMs(), 400.0);
    }

    void tickTime_data()
    {
        QTest::addColumn<qint64>("nowNs");
        QTest::addColumn<uint>("tick");
        QTest::addColumn<double>("msAfter");
        QTest::addColumn<qint64>("ns");
        // A tick names a whole millisecond and stands for its middle, hence the extra 500000 ns;
        // the result may lie later than now.
        QTest::newRow("this millisecond") << 7000123456LL << 7000u << 0.0 << 7000500000LL;
        QTest::newRow("a second ago, 1.25 ms on")
            << 7000123456LL << 6000u << 1.25 << 6001750000LL;
        // The tick holds the low 32 bits of the milliseconds. Now is 10 ms past the wrap and
        // 0xFFFFFFF6 is 10 short of it, so the tick must resolve to 20 ms ago, not to a time far
        // ahead.
        const qint64 wrap = qint64(1) << 32; // ms
        QTest::newRow("before the counter wrapped")
            << (wrap + 10) * 1000000 << 0xFFFFFFF6u << 0.0 << (wrap - 10) * 1000000 + 500000;
    }
    void tickTime()
    {
        QFETCH(qint64, nowNs);
        QFETCH(uint, tick);
        QFETCH(double, msAfter);
        QFETCH(qint64, ns);
        QCOMPARE(tickTimeNs(tick, msAfter, nowNs), ns);
    }

    void fileBeat_data()
    {
        QTest::addColumn<std::vector<double>>("beats");
        QTest::addColumn<double>("now"); // seconds after the pass's start
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<double>("beat");
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("downbeat");
        const std::vector<double> steady{0.137, 0.637, 1.137, 1.637, 2.137};
        const std::vector<double> slowing{0.1, 0.6, 1.2, 1.9};
        // Before the list starts, the answer is the first beat, which is still to come.
        QTest::newRow("before the first beat") << steady << 0.05 << 1 << 0.137 << 0.5 << 0.137;
        QTest::newRow("on a beat") << steady << 0.637 << 1 << 0.637 << 0.5 << 0.637;
        QTest::newRow("between beats, bar of 4") << steady << 1.7 << 4 << 1.637 << 0.5 << 0.137;
        // Past the end, beats go on at the last interval: 2.137, 2.637, 3.137.
        QTest::newRow("after the last beat") << steady << 3.2 << 1 << 3.137 << 0.5 << 3.137;
        // Bars count from the first beat of the file and on through the continued beats: 2.637 has
        // index 5, so it begins the second bar of 5.
        QTest::newRow("after the last, bar of 5") << steady << 3.2 << 5 << 3.137 << 0.5 << 2.637;
        // The period is the interval that starts at the found beat, 1.9 - 1.2, not the one before
        // it.
        QTest::newRow("the length changes") << slowing << 1.3 << 1 << 1.2 << 0.7 << 1.2;
        QTest::newRow("past a slowing end") << slowing << 2.7 << 2 << 2.6 << 0.7 << 2.6;
    }
    void fileBeat()
    {
        QFETCH(std::vector<double>, beats);
        QFETCH(double, now);
        QFETCH(int, beatsPerBar);
        QFETCH(double, beat);
        QFETCH(double, period);
        QFETCH(double, downbeat);
        // A start other than zero shows that the results are clock times, not offsets into the
        // file.
        const int64_t start = 5000000000;
        const auto ns = [](double s) { return int64_t(std::llround(s * 1e9)); };
        const std::optional<FileBeat> found = fileBeatAt(beats, start, start + ns(now), beatsPerBar);
        QVERIFY(found);
        QVERIFY(std::abs(found->beatNs - start - ns(beat)) <= 2);
        QVERIFY(std::abs(found->periodNs - ns(period)) <= 2);
        QVERIFY(std::abs(found->downbeatNs - start - ns(downbeat)) <= 2);
        // A single beat has no interval to take a period from, so there is no result.
        QVERIFY(!fileBeatAt({0.5}, start, start, 1));
    }

    void followedLevel_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<double>("level");
        QTest::newRow("in range") << 120.0 << 1.0;
        // The upper limit is inclusive: 200 is kept as it is.
        QTest::newRow("200 itself") << 200.0 << 1.0;
        QTest::newRow("above") << 230.0 << 0.5;
        // Halving once leaves 225, still above 200, so it is halved again to 112.5.
        QTest::newRow("far above") << 450.0 << 0.25;
        QTest::newRow("below") << 40.0 << 2.0;
    }
    void followedLevel()
    {
        QFETCH(double, bpm);
        QFETCH(double, level);
        // The leading :: reaches the free function; without it the name would mean this slot.
        QCOMPARE(::followedLevel(bpm), level);
    }

    void beatsAtRatio_data()
    {
        QTest::addColumn<std::vector<double>>("beats");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<std::vector<double>>("expected");
        const std::vector<double> uneven{1.0, 2.0, 4.0, 5.0};
        QTest::newRow("same") << uneven << 1.0 << uneven;
        // New beats are placed by position between neighbours, not by a fixed tempo: the long gap
        // from 2 to 4 gets its beat at 3.
        QTest::newRow("double: halfway between") << uneven << 2.0
                                                 << std::vector<double>{1, 1.5, 2, 3, 4, 4.5, 5};
        QTest::newRow("half: every second from the first")
            << uneven << 0.5 << std::vector<double>{1, 4};
        // Each step is 1 / 1.5 = 2/3 of a beat, so the seventh beat lands exactly on the last one,
        // which must not be lost to rounding.
        QTest::newRow("three halves") << std::vector<double>{0, 1, 2, 3, 4} << 1.5
                                      << std::vector<double>{0, 2.0 / 3, 4.0 / 3, 2, 8.0 / 3,
                                                             10.0 / 3, 4};
        QTest::newRow("one beat") << std::vector<double>{3} << 2.0 << std::vector<double>{3};
    }
    void beatsAtRatio()
    {
        QFETCH(std::vector<double>, beats);
        QFETCH(double, ratio);
        QFETCH(std::vector<double>, expected);
        const std::vector<double> found = ::beatsAtRatio(beats, ratio);
        // Sizes must match first, since the loop indexes both lists by the length of the found
        // one.
        QCOMPARE(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i)
            QVERIFY2(std::abs(found[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
    }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestBeatGrid)
#include "tst_beatgrid.moc"
