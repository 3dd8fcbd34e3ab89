// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileTempoLine.h"
#include "app/HeardLine.h"
#include "app/LinkTempo.h"
#include "app/TapSpread.h"
#include "app/TempoMenuTexts.h"

#include <QTest>
#include <cmath>
#include <initializer_list>

// The context menu's arithmetic and texts: the tapped tempo, the taps line, the
// spread, a Link session's tempo at the metronome's octave and its line.
class TestTempoMenu : public QObject {
    Q_OBJECT
private slots:
    // A detected tempo with a second level nearly as likely names both; the
    // metronome takes the first, and taps settle it. Without a second level,
    // the line names one.
    void fileTempoWithASecondLevel_data()
    {
        // QtTest columns hold plain doubles here, so 0 stands for an absent value; the test turns
        // a tapped 0 into an empty optional.
        QTest::addColumn<double>("other");  // 0: no second level
        QTest::addColumn<double>("tapped"); // 0: no taps
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("number");
        QTest::newRow("no taps") << 104.68 << 0.0 << "."
                                 << "File: ≈ 157.0 BPM (or 104.7)"
                                 << "157.0";
        QTest::newRow("decimal comma") << 104.68 << 0.0 << ","
                                       << "File: ≈ 157,0 BPM (or 104,7)"
                                       << "157,0";
        // 103 lies nearer 104.68 than 157.02, so the taps settle on the second level and the
        // alternative in brackets goes away.
        QTest::newRow("taps near the second") << 104.68 << 103.0 << "."
                                              << "File: ≈ 104.7 BPM"
                                              << "104.7";
        QTest::newRow("taps near the first") << 104.68 << 160.0 << "."
                                             << "File: ≈ 157.0 BPM"
                                             << "157.0";
        QTest::newRow("the octave above") << 314.04 << 0.0 << "."
                                          << "File: ≈ 157.0 BPM (or 314.0)"
                                          << "157.0";
        QTest::newRow("no second level") << 0.0 << 0.0 << "."
                                         << "File: ≈ 157.0 BPM"
                                         << "157.0";
        // With one level, taps choose its octave: 157.02 / 2 is 78.51, the one close to 80.
        QTest::newRow("no second level, taps") << 0.0 << 80.0 << "."
                                               << "File: ≈ 78.5 BPM"
                                               << "78.5";
    }
    void fileTempoWithASecondLevel()
    {
        QFETCH(double, other);
        QFETCH(double, tapped);
        QFETCH(QString, separator);
        QFETCH(QString, line);
        QFETCH(QString, number);
        // The first level is 157.02 in every row; 104.68 is two thirds of it and 314.04 is twice
        // it.
        const FileTempo tempo{FileTempo::Kind::Detected, 157.02, other};
        std::optional<double> taps = tapped > 0 ? std::optional<double>(tapped) : std::nullopt;
        QCOMPARE(QString::fromStdString(fileTempoLine(tempo, taps, separator.toStdString())), line);
        // The number alone must agree with the line: same level, same rounding, same separator. It
        // is dereferenced unchecked because each row here has a tempo.
        QCOMPARE(QString::fromStdString(*fileTempoNumber(tempo, taps, separator.toStdString())),
                 number);
    }

    // The caption is the only input, so a tempo is told from a prompt by its text: something must
    // stand before the BPM unit, and the unit alone is no tempo.
    void shownTempoNumber_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("number"); // empty: no tempo shown
        QTest::newRow("tempo") << "120.000 BPM"
                               << "120.000";
        QTest::newRow("decimal comma") << "85,714 BPM"
                                       << "85,714";
        QTest::newRow("negative") << "-0.001 BPM"
                                  << "-0.001";
        QTest::newRow("waiting") << "Space Key to Start"
                                 << "";
        QTest::newRow("first press") << "Count Start"
                                     << "";
        QTest::newRow("unit alone") << " BPM"
                                    << "";
    }
    void shownTempoNumber()
    {
        QFETCH(QString, caption);
        QFETCH(QString, number);
        // This overload takes the caption's text; the one used for a session's tempo further down
        // takes a number and rounds it.
        const auto shown = shownTempo(caption.toStdString());
        QCOMPARE(shown ? QString::fromStdString(*shown) : QString(), number);
    }

    // The shown text is rounded to a whole number, and if that lies outside 50 to 200 the
    // unrounded value is doubled or halved until its rounding fits.
    void tappedTempo_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("tempo");
        QTest::newRow("whole") << "120.000"
                               << "." << 120;
        QTest::newRow("below half") << "119.499"
                                    << "." << 119;
        QTest::newRow("half rounds up") << "119.500"
                                        << "." << 120;
        QTest::newRow("decimal comma") << "85,714"
                                       << "," << 86;
        QTest::newRow("comma, half") << "64,500"
                                     << "," << 65;
        // The range is tested after rounding: 49.500 counts as 50 and is left alone, while 49.499
        // counts as 49 and is doubled to 98.998, so 99.
        QTest::newRow("just under 50 rounds up to it") << "49.500"
                                                       << "." << 50;
        QTest::newRow("below 50 doubled") << "49.499"
                                          << "." << 99;
        // 24.900 doubles to 49.8, which rounds to 50 and ends the doubling there.
        QTest::newRow("doubled until it rounds into range") << "24.900"
                                                            << "." << 50;
        // 0.667 times 128 is 85.376; at 64 times it is 42.688, still too low.
        QTest::newRow("slow taps doubled six times") << "0.667"
                                                     << "." << 85;
        // Doubling zero or a negative number would never reach the range, so these are held at the
        // lowest tempo.
        QTest::newRow("zero held") << "0.000"
                                   << "." << 50;
        QTest::newRow("negative held") << "-12.345"
                                       << "." << 50;
        QTest::newRow("200.499 stays 200") << "200.499"
                                           << "." << 200;
        // Halving works on 200.5 and not on the rounded 201, which would give 100.5 and so 101.
        QTest::newRow("200.5 rounds to 201: halved exactly, 100.25") << "200.500"
                                                                     << "." << 100;
        QTest::newRow("an octave up") << "240.200"
                                      << "." << 120;
        QTest::newRow("half after halving rounds up") << "241.000"
                                                      << "." << 121;
        // 400.9 / 2 is 200.45, which rounds to 200 and fits. Halving the rounded 401 would give
        // 200.5, round to 201 and need another halving.
        QTest::newRow("400.9 halved once") << "400.900"
                                           << "." << 200;
        // Nine halvings: 60000 / 512 is 117.19.
        QTest::newRow("huge") << "60000.000"
                              << "." << 117;
        // A number of any length must still end as a tempo within the range, not overflow or fail.
        QTest::newRow("more digits than 64 bits") << "99999999999999999999999.000"
                                                  << "." << 131;
        // This separator takes two bytes in UTF-8, so it has to be matched as a string and not as
        // one character.
        QTest::newRow("multi-byte separator") << "150\u066b600"
                                              << "\u066b" << 151;
    }
    void tappedTempo()
    {
        QFETCH(QString, shown);
        QFETCH(QString, separator);
        QFETCH(int, tempo);
        QCOMPARE(metronomeTempo(shown.toStdString(), separator.toStdString()), tempo);
    }

    // The item says so whenever the metronome does not take the number rounded.
    void metronomeItemSaysWhatItTakes_data()
    {
        // The text's numbers come from the same shown tempo: first it rounded, then what the
        // metronome takes.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside") << "120.400"
                                << "Metronome at tapped tempo";
        // 200.499 rounds to 200, which the metronome takes as it is, so no arrow is added.
        QTest::newRow("edge") << "200.499"
                              << "Metronome at tapped tempo";
        QTest::newRow("halved") << "240.200"
                                << "Metronome at tapped tempo (240 → 120)";
        // 39.9 is shown rounded as 40, but the doubling starts from 39.9: 79.8, so 80.
        QTest::newRow("doubled") << "39.900"
                                 << "Metronome at tapped tempo (40 → 80)";
        QTest::newRow("just over") << "200.500"
                                   << "Metronome at tapped tempo (201 → 100)";
        // Zero is held rather than doubled, and the item still has to say that 50 is not what was
        // tapped.
        QTest::newRow("zero") << "0.000"
                              << "Metronome at tapped tempo (0 → 50)";
    }
    void metronomeItemSaysWhatItTakes()
    {
        QFETCH(QString, shown);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(
                     metronomeItemText("Metronome at tapped tempo", shown.toStdString(), ".")),
                 text);
    }

    void tapsLineText_data()
    {
        QTest::addColumn<int>("presses");
        QTest::addColumn<double>("spread"); // negative: not known yet
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("line");
        QTest::newRow("before any press") << 0 << -1.0 << "."
                                          << "Taps: 0";
        QTest::newRow("two presses") << 2 << -1.0 << "."
                                     << "Taps: 2";
        QTest::newRow("spread") << 3 << 12.34 << "."
                                << "Taps: 3, spread ±12.3 ms";
        QTest::newRow("spread, comma") << 5 << 0.06 << ","
                                       << "Taps: 5, spread ±0,1 ms";
        // A spread of zero is a real result and is shown; only an unknown one leaves that part
        // out.
        QTest::newRow("no spread") << 9 << 0.0 << "."
                                   << "Taps: 9, spread ±0.0 ms";
    }
    void tapsLineText()
    {
        QFETCH(int, presses);
        QFETCH(double, spread);
        QFETCH(QString, separator);
        QFETCH(QString, line);
        // The column cannot hold an absent value, so a negative spread, which no deviation can be,
        // stands for one.
        const auto known = spread < 0 ? std::nullopt : std::optional<double>(spread);
        QCOMPARE(QString::fromStdString(tapsLine(presses, known, separator.toStdString())), line);
    }

    // Doubled or halved until it lies in 50-200; the panel shows it rounded.
    void sessionTempoAtTheMetronomesOctave_data()
    {
        // The factor is kept apart from the tempo so that the session's own tempo stays exact;
        // only the shown number is rounded.
        QTest::addColumn<double>("session");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("shown");
        QTest::newRow("inside") << 123.456 << 1.0 << 123;
        QTest::newRow("the lowest") << 50.0 << 1.0 << 50;
        QTest::newRow("the highest") << 200.0 << 1.0 << 200;
        QTest::newRow("just above: halved") << 200.5 << 0.5 << 100;
        // Here the unrounded tempo is tested against the range, unlike for taps: 49.9 is below 50
        // and is doubled to 99.8, shown as 100, where a tapped 49.9 would stay 50.
        QTest::newRow("just below: doubled") << 49.9 << 2.0 << 100;
        QTest::newRow("Link's slowest") << 20.0 << 4.0 << 80;
        // 999 / 8 is 124.875; a quarter, 249.75, would still be too high.
        QTest::newRow("Link's fastest") << 999.0 << 0.125 << 125;
        QTest::newRow("a half rounds up") << 241.0 << 0.5 << 121;
        // A beat of 121 BPM kept in whole microseconds is 495868, which reads back as 120.99994.
        // The rounding hides that.
        QTest::newRow("µs beat of 121") << 120.99994 << 1.0 << 121;
        // Zero cannot be brought into range by doubling, so the factor stays 1 and the shown
        // number is held at 50.
        QTest::newRow("nothing yet") << 0.0 << 1.0 << 50;
    }
    void sessionTempoAtTheMetronomesOctave()
    {
        QFETCH(double, session);
        QFETCH(double, factor);
        QFETCH(int, shown);
        // Factors are powers of two, so multiplying by them changes only the octave and adds no
        // rounding error.
        QCOMPARE(octaveFactor(session), factor);
        QCOMPARE(shownTempo(session * factor), shown);
    }

    // What is heard, and what became of the listening: the server gone, no
    // such device, refused. A reading kept from before the server went away
    // is not shown as if heard now.
    void heardLineText_data()
    {
        // The two enums travel as int and are cast back in the test, so they need no metatype of
        // their own.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("noSuchDevice");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("other");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("line");
        using S = ListenService::State;
        using K = HeardTempo::Kind;
        // The state comes before the reading: while opening, a tempo already present is not shown.
        QTest::newRow("opening") << int(S::Opening) << false << int(K::Heard) << 0.0 << "."
                                 << "Heard: listening…";
        QTest::newRow("nothing yet") << int(S::Listening) << false << int(K::Listening) << 0.0
                                     << "." << "Heard: listening…";
        QTest::newRow("heard") << int(S::Listening) << false << int(K::Heard) << 0.0 << "."
                               << "Heard: ≈ 124.0 BPM";
        // The second level follows the separator and the one decimal of the first.
        QTest::newRow("unsure, comma") << int(S::Listening) << false << int(K::Heard) << 62.0
                                       << "," << "Heard: ≈ 124,0 BPM (or 62,0)";
        QTest::newRow("no beat") << int(S::Listening) << false << int(K::NoSteadyBeat) << 0.0
                                 << "." << "Heard: no steady beat";
        QTest::newRow("server gone") << int(S::Reconnecting) << false << int(K::Heard) << 0.0
                                     << "." << "Heard: no sound server, trying again…";
        // Both failed rows have the same state; the flag alone tells a missing device from a
        // missing server.
        QTest::newRow("no device") << int(S::Failed) << true << int(K::Listening) << 0.0 << "."
                                   << "Heard: no such device";
        QTest::newRow("no server") << int(S::Failed) << false << int(K::Listening) << 0.0 << "."
                                   << "Heard: no sound server";
    }
    void heardLineText()
    {
        QFETCH(int, state);
        QFETCH(bool, noSuchDevice);
        QFETCH(int, kind);
        QFETCH(double, other);
        QFETCH(QString, separator);
        QFETCH(QString, line);
        HeardTempo heard;
        heard.kind = HeardTempo::Kind(kind);
        // Set for every row, also those whose line must not show it, so a stale tempo slipping
        // through would be seen. It rounds to 124.0.
        heard.bpm = 123.98;
        heard.otherBpm = other;
        const ListenService::Status status{ListenService::State(state), {}, noSuchDevice};
        QCOMPARE(QString::fromStdString(heardLine(status, heard, separator.toStdString())), line);
    }

    void linkLineText_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<double>("tempo");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("line");
        QTest::newRow("alone") << 0 << 120.0 << "."
                               << "Link: no peers, 120.00 BPM";
        // One peer takes the singular. The tempo is the session's own: 300 is shown as it is, not
        // halved into the metronome's range.
        QTest::newRow("one") << 1 << 300.0 << "."
                             << "Link: 1 peer, 300.00 BPM";
        // Two decimals here, where the other lines have one: 123.456 becomes 123,46.
        QTest::newRow("more, comma") << 3 << 123.456 << ","
                                     << "Link: 3 peers, 123,46 BPM";
    }
    void linkLineText()
    {
        QFETCH(int, peers);
        QFETCH(double, tempo);
        QFETCH(QString, separator);
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(linkLine(peers, tempo, separator.toStdString())), line);
    }

    void spreadOfIntervals_data()
    {
        QTest::addColumn<QList<uint>>("ticks");
        QTest::addColumn<double>("deviation"); // negative: none yet
        // A sample deviation divides by the number of intervals less one, so it needs two
        // intervals, which means three presses.
        QTest::newRow("one press") << QList<uint>{1000} << -1.0;
        QTest::newRow("two presses") << QList<uint>{1000, 1500} << -1.0;
        QTest::newRow("even") << QList<uint>{0, 500, 1000, 1500} << 0.0;
        // Two intervals a and b: a sample deviation of |a - b| / sqrt 2.
        QTest::newRow("uneven") << QList<uint>{0, 400, 1000} << 200 / std::sqrt(2.0);
        // Unsigned subtraction carries over the wrap: 0xF4 - 0xFFFFFF00 is 500 and 0x1F4 - 0xF4 is
        // 256, so they differ by 244.
        QTest::newRow("across the counter's wrap: 500, 256")
            << QList<uint>{0xFFFFFF00u, 0x000000F4u, 0x000001F4u} << 244 / std::sqrt(2.0);
        // Two intervals of 0 ms are even, so there is a spread and it is zero, though such presses
        // give no tempo.
        QTest::newRow("same tick") << QList<uint>{7, 7, 7} << 0.0;
    }
    void spreadOfIntervals()
    {
        QFETCH(QList<uint>, ticks);
        QFETCH(double, deviation);
        TapSpread spread;
        // Starts at -1 so that the first press is passed as count 0, which begins a measurement.
        int32_t count = -1;
        for (uint tick : ticks)
            spread.press(tick, ++count);
        const auto got = spread.deviation();
        // Checked first, so that the value is read only where there is one.
        QCOMPARE(got.has_value(), deviation >= 0);
        // An absolute tolerance, because a relative one means nothing where the expected deviation
        // is 0.
        if (got)
            QVERIFY2(qAbs(*got - deviation) < 1e-9, qPrintable(QString::number(*got, 'g', 17)));
    }

    void newMeasurementForgetsTheOld()
    {
        TapSpread spread;
        // Intervals of 100 and 900 ms: 800 / sqrt 2 is about 566, well above the 400 asked for.
        for (auto [tick, count] : {std::pair{0u, 0}, {100u, 1}, {1000u, 2}})
            spread.press(tick, count);
        QVERIFY(spread.deviation().value() > 400);
        // Count 0 again starts over. Were the last tick, 1000, kept, the gap of 4000 ms would join
        // the two even ones of 500 and the spread could not be zero.
        for (auto [tick, count] : {std::pair{5000u, 0}, {5500u, 1}, {6000u, 2}})
            spread.press(tick, count);
        QCOMPARE(spread.deviation().value(), 0.0);
    }
};

// No application object is created, so the cases can use plain functions and values but nothing
// that needs an event loop.
QTEST_APPLESS_MAIN(TestTempoMenu)
#include "tst_tempomenu.moc"
