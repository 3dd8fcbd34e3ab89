// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TapTempo.h"

#include <QTest>

// The tap meter's arithmetic and text.
class TestTapTempo : public QObject {
    Q_OBJECT
private slots:
    // Rows give the milliseconds from first to last press and the number of intervals, one less
    // than the presses. 1600 ms over 3 intervals is 533.33 ms each, so 112.500 BPM.
    void caption_data()
    {
        // QtTest wants each value to have exactly its column's type, hence the u on the numbers
        // below.
        QTest::addColumn<uint>("elapsed");
        QTest::addColumn<int>("intervals");
        QTest::addColumn<QString>("caption");
        QTest::newRow("two presses 500 apart") << 500u << 1 << "120.000 BPM";
        QTest::newRow("three presses 500 apart") << 1000u << 2 << "120.000 BPM";
        QTest::newRow("0 100 1000: only first and last count") << 1000u << 2 << "120.000 BPM";
        QTest::newRow("0 500 1000 1600") << 1600u << 3 << "112.500 BPM";
        QTest::newRow("0 700") << 700u << 1 << "85.714 BPM";
        QTest::newRow("0 500 1001") << 1001u << 2 << "119.880 BPM";
        QTest::newRow("0 400 800 1234") << 1234u << 3 << "145.867 BPM";
        // 60000 / 1536 is exactly 39.0625, which binary holds without error. Rounding halves to
        // even would give 39.062, so this row pins rounding up.
        QTest::newRow("exact half rounds up: 1536") << 1536u << 1 << "39.063 BPM";
        QTest::newRow("exact half rounds up: 512") << 512u << 1 << "117.188 BPM";
        QTest::newRow("all integer digits, no grouping") << 1u << 1 << "60000.000 BPM";
        QTest::newRow("below one keeps its 0") << 90000u << 1 << "0.667 BPM";
        // One millisecond less would be exactly 0.0005, the half that rounds up to 0.001.
        QTest::newRow("below 0.0005 shows zero") << 120000001u << 1 << "0.000 BPM";
        // The interval of 0 ms still counts: 500 / 2 is 250 ms, so 240 BPM and not 120.
        QTest::newRow("0 0 500: same-tick press still counted") << 500u << 2 << "240.000 BPM";
        QTest::newRow("span past 2^31 stays positive") << 0xF0000000u << 1 << "0.000 BPM";
        QTest::newRow("many fast presses") << 1000u << 100000 << "6000000.000 BPM";
    }
    void caption()
    {
        QFETCH(uint, elapsed);
        QFETCH(int, intervals);
        QFETCH(QString, caption);
        const auto tempo = averageTempo(elapsed, intervals);
        QVERIFY(tempo.has_value());
        QCOMPARE(QString::fromStdString(formatTempo(*tempo, ".")), caption);
    }

    // Presses all in one tick leave no time to divide by, so the result is empty however many
    // intervals there were, not infinite.
    void noTempoForZeroElapsed()
    {
        QVERIFY(!averageTempo(0, 1).has_value());
        QVERIFY(!averageTempo(0, 5).has_value());
    }

    void divisionOrderIsElapsedFirst()
    {
        // 60000 / (elapsed / n) and 60000 * n / elapsed differ in the last bits
        // for some spans; the meter uses the former.
        const long double expected = 60000.0L / (static_cast<long double>(1001) / 3);
        // 1001 / 3 has no exact binary form, so the inner division already rounds and the order of
        // the two can show.
        QCOMPARE(*averageTempo(1001, 3), expected);
    }

    void format_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("comma separator") << 120.5 << ","
                                         << "120,500 BPM";
        // The carry has to cross the separator: 99.9996 becomes 100.000, not 99.1000 or 99.000.
        QTest::newRow("rounds up into the integer") << 99.9996 << "."
                                                    << "100.000 BPM";
        QTest::newRow("nines carry to a new digit") << 999.9995 << "."
                                                    << "1000.000 BPM";
        QTest::newRow("negative") << -12.3456 << "."
                                  << "-12.346 BPM";
        // The sign depends on the rounded digits, not on the value: -0.0004 shows as 0.000, while
        // -12.3456 keeps its minus.
        QTest::newRow("negative rounding to zero has no sign") << -0.0004 << "."
                                                               << "0.000 BPM";
        QTest::newRow("zero") << 0.0 << "."
                              << "0.000 BPM";
        QTest::newRow("large") << 123456789012.0 << "."
                               << "123456789012.000 BPM";
        // Values that are not finite have no digits to split at the separator, so they come out as
        // words, with the unit still added.
        QTest::newRow("infinity") << qInf() << "."
                                  << "INF BPM";
        QTest::newRow("negative infinity") << -qInf() << "."
                                           << "-INF BPM";
        QTest::newRow("not a number") << qQNaN() << "."
                                      << "NAN BPM";
    }
    // Calls formatTempo directly, since averageTempo would not give it negative or infinite values
    // from the spans tested above.
    void format()
    {
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formatTempo(value, separator.toStdString())), text);
    }
};

QTEST_APPLESS_MAIN(TestTapTempo)
#include "tst_taptempo.moc"
