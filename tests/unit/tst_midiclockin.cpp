// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkTempo.h"
#include "platform/system/MidiClockIn.h"

#include <QTest>
#include <cmath>
#include <random>
#include <vector>

// Incoming MIDI clock: the beat and its length, what Start, Stop and Continue
// do, and that no stream moves the tempo the metronome shows out of 50-200.
namespace {
constexpr int64_t Ms = 1000000;

struct Event {
    std::vector<uint8_t> bytes;
    int64_t atNs;
};

// `beats` beats of clock at `bpm` from 1 s, each clock moved by up to
// `jitterNs` either way; `between` goes after each clock.
std::vector<Event> clocks(double bpm, int beats, int64_t jitterNs = 0,
                          std::vector<uint8_t> between = {})
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> jitter(-jitterNs, jitterNs);
    std::vector<Event> events;
    const double clockNs = 60e9 / bpm / 24;
    for (int i = 0; i < beats * 24; ++i) {
        const auto atNs = int64_t(1000 * Ms + double(i) * clockNs) + (jitterNs ? jitter(random) : 0);
        events.push_back({{0xF8}, atNs});
        if (!between.empty())
            events.push_back({between, atNs + 1});
    }
    return events;
}

double shown(const FollowedClock& clock)
{
    const double bpm = 60e9 / double(clock.periodNs);
    return bpm * octaveFactor(bpm);
}
} // namespace

class TestMidiClockIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tempo_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<int64_t>("jitterNs");
        QTest::addColumn<std::vector<uint8_t>>("between");
        QTest::addColumn<double>("want");
        QTest::addColumn<double>("within");
        QTest::newRow("steady 120") << 120.0 << int64_t(0) << std::vector<uint8_t>{} << 120.0 << 0.001;
        QTest::newRow("128, 1 ms of jitter") << 128.0 << Ms << std::vector<uint8_t>{} << 128.0 << 0.3;
        QTest::newRow("notes on running status between")
            << 90.0 << int64_t(0) << std::vector<uint8_t>{0x90, 60, 100, 62, 100, 0x3C} << 90.0 << 0.001;
        QTest::newRow("SysEx between")
            << 140.0 << int64_t(0) << std::vector<uint8_t>{0xF0, 0x7E, 0x01, 0xF8, 0x02, 0xF7} << 140.0
            << 0.001; // a clock inside SysEx still counts: twice the clocks
        QTest::newRow("300, folded to 150") << 300.0 << int64_t(0) << std::vector<uint8_t>{} << 150.0 << 0.001;
        QTest::newRow("30, folded to 60") << 30.0 << int64_t(0) << std::vector<uint8_t>{} << 60.0 << 0.001;
        QTest::newRow("10,000 clocks a second") << 25000.0 << int64_t(0) << std::vector<uint8_t>{}
                                                << 195.3125 << 0.01;
    }
    void tempo()
    {
        QFETCH(double, bpm);
        QFETCH(int64_t, jitterNs);
        QFETCH(std::vector<uint8_t>, between);
        QFETCH(double, want);
        QFETCH(double, within);
        MidiClockIn in;
        const bool sysexClock = std::count(between.begin(), between.end(), 0xF8) != 0;
        // A SysEx with a clock in it doubles the clocks: the stream is sent at half the tempo.
        for (const Event& e : clocks(sysexClock ? bpm / 2 : bpm, 8, jitterNs, between))
            in.feed(e.bytes.data(), e.bytes.size(), e.atNs);
        const FollowedClock clock = in.clock();
        QVERIFY(clock.periodNs > 0);
        const double have = sysexClock ? 60e9 / double(clock.periodNs) : shown(clock);
        QVERIFY2(std::abs(have - want) <= within, qPrintable(QString::number(have, 'f', 4)));
        QVERIFY(shownTempo(shown(clock)) >= 50 && shownTempo(shown(clock)) <= 200);
        QCOMPARE(clock.runs, int64_t(0)); // no Start
    }

    // Start runs from its first clock, a beat; Stop stops; Continue after a
    // song position of 5 sixteenths (30 clocks) runs from the 19th clock
    // after it (the 48th of the song), the song's next beat.
    void transport()
    {
        MidiClockIn in;
        const auto feed = [&](std::vector<uint8_t> bytes, int64_t atNs) {
            return in.feed(bytes.data(), bytes.size(), atNs);
        };
        for (int i = 0; i < 30; ++i) // clocks before any Start: no run
            feed({0xF8}, i * 20 * Ms);
        QCOMPARE(in.clock().runs, int64_t(0));
        feed({0xFA}, 700 * Ms);
        QCOMPARE(in.clock().runs, int64_t(0)); // from the next beat
        QVERIFY(feed({0xF8}, 701 * Ms));
        QCOMPARE(in.clock().runs, int64_t(1));
        QCOMPARE(in.clock().beatNs, 701 * Ms);
        for (int i = 1; i < 24; ++i)
            QVERIFY(!feed({0xF8}, (701 + 20 * i) * Ms));
        QVERIFY(feed({0xF8}, (701 + 480) * Ms));
        QCOMPARE(in.clock().beatNs, 1181 * Ms);
        QVERIFY(feed({0xFC}, 1190 * Ms));
        QCOMPARE(in.clock().runs, int64_t(0));
        feed({0xF2, 5, 0}, 1195 * Ms);
        feed({0xFB}, 1196 * Ms);
        for (int i = 0; i < 18; ++i)
            QVERIFY(!feed({0xF8}, (1200 + 20 * i) * Ms));
        QCOMPARE(in.clock().runs, int64_t(0));
        QVERIFY(feed({0xF8}, (1200 + 20 * 18) * Ms));
        QCOMPARE(in.clock().runs, int64_t(1));
        QCOMPARE(in.clock().beatNs, (1200 + 20 * 18) * Ms);
    }

    // Stray data, statuses with no data, SysEx without its end, 200-byte
    // floods: nothing counts but the real-time bytes in them.
    void garbage()
    {
        MidiClockIn in;
        std::mt19937 random(3);
        std::vector<uint8_t> bytes(200);
        for (int n = 0; n < 2000; ++n) {
            for (uint8_t& b : bytes) {
                b = uint8_t(random());
                if (b >= 0xF8)
                    b = 0x42;
            }
            in.feed(bytes.data(), bytes.size(), n * Ms);
        }
        QCOMPARE(in.clock(), FollowedClock{});
        // A gap of more than 2 s starts the line afresh: the old clocks
        // leave no trace in the tempo.
        for (const Event& e : clocks(60, 2))
            in.feed(e.bytes.data(), e.bytes.size(), e.atNs);
        for (int i = 0; i < 25; ++i) {
            const uint8_t clock = 0xF8;
            in.feed(&clock, 1, 10000 * Ms + i * 20 * Ms);
        }
        QVERIFY(std::abs(60e9 / double(in.clock().periodNs) - 125.0) < 0.001);
    }
};

QTEST_APPLESS_MAIN(TestMidiClockIn)
#include "tst_midiclockin.moc"
