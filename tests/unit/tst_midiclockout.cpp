// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/MidiClockOut.h"

#include <QTest>
#include <cmath>
#include <vector>

namespace {
constexpr double Rate = 48000;
constexpr double NsPerFrame = 1e9 / Rate;
constexpr int64_t Ms = 1000000;

struct Sent {
    int64_t frame; // since frame 0 of the run
    uint8_t byte;
};

// Runs cycles of `frames` from frame 0 at `zeroNs`, the grid given by
// `gridAt` (the cycle's first time), `late` cycles skipped.
template <class GridAt>
std::vector<Sent> run(GridAt gridAt, int64_t zeroNs, int cycles, uint32_t frames = 256,
                      int skipEvery = 0)
{
    MidiClockOut out;
    MidiClockOut::Events events{};
    std::vector<Sent> sent;
    for (int c = 0; c < cycles; ++c) {
        if (skipEvery != 0 && c % skipEvery == skipEvery - 1)
            continue; // a cycle the process thread missed
        const double firstNs = double(zeroNs) + double(c) * frames * NsPerFrame;
        const int n = out.cycle(gridAt(int64_t(firstNs)), firstNs, NsPerFrame, frames, events);
        for (int i = 0; i < n; ++i) {
            if (events[size_t(i)].frame >= frames)
                QTest::qFail("an event past its cycle", __FILE__, __LINE__);
            sent.push_back({int64_t(c) * frames + events[size_t(i)].frame, events[size_t(i)].byte});
        }
    }
    return sent;
}

std::vector<int64_t> framesOf(const std::vector<Sent>& sent, uint8_t byte)
{
    std::vector<int64_t> frames;
    for (const Sent& s : sent)
        if (s.byte == byte)
            frames.push_back(s.frame);
    return frames;
}

int64_t frameOf(int64_t ns, int64_t zeroNs)
{
    return std::llround(double(ns - zeroNs) / NsPerFrame);
}
} // namespace

class TestMidiClockOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Started at 1 s with its first beat 5 ms later: Start 1 ms before the
    // clock of the beat after (the one at 1.005 s is the strip's change at
    // once), then 1000 frames (500 ms / 24) apart, whatever the cycle.
    void steadyClocksOnTheirFrames_data()
    {
        QTest::addColumn<uint32_t>("frames");
        QTest::addColumn<int>("skipEvery");
        QTest::newRow("256 frames") << 256u << 0;
        QTest::newRow("64 frames") << 64u << 0;
        QTest::newRow("4096 frames") << 4096u << 0;
        QTest::newRow("a missed cycle now and then") << 256u << 37;
    }
    void steadyClocksOnTheirFrames()
    {
        QFETCH(uint32_t, frames);
        QFETCH(int, skipEvery);
        const int64_t zeroNs = 900 * Ms;
        const ClockGrid grid{1005 * Ms, 500 * Ms, 1000 * Ms, 1};
        const int cycles = int(5 * Rate / frames);
        const auto sent = run([&](int64_t) { return grid; }, zeroNs, cycles, frames, skipEvery);
        const auto clocks = framesOf(sent, MidiClockOut::Clock);
        const auto starts = framesOf(sent, MidiClockOut::Start);
        QCOMPARE(starts.size(), size_t(1));
        QCOMPARE(clocks.front(), frameOf(1505 * Ms, zeroNs));
        QCOMPARE(starts.front(), clocks.front() - 48);
        QVERIFY(sent.front().byte == MidiClockOut::Start);
        // Each clock on its frame; one due in a cycle the thread missed goes
        // at the start of the next, late but counted.
        QCOMPARE(clocks.size(), size_t((int64_t(cycles) * frames - 1 - clocks.front()) / 1000) + 1);
        for (size_t i = 0; i < clocks.size(); ++i) {
            const int64_t late = clocks[i] - (clocks.front() + int64_t(i) * 1000);
            QVERIFY2(late == 0 || (skipEvery != 0 && late > 0 && late <= int64_t(frames)),
                     qPrintable(QString("clock %1: %2 frames late").arg(i).arg(late)));
        }
        QVERIFY(framesOf(sent, MidiClockOut::Stop).empty());
    }

    // Stop at once when the strip stops; a start after it sends Start again.
    void stopAndStartAgain()
    {
        const int64_t zeroNs = 0;
        const auto sent = run(
            [&](int64_t atNs) {
                if (atNs < 1100 * Ms)
                    return ClockGrid{10 * Ms, 250 * Ms, 5 * Ms, 1};
                if (atNs < 2000 * Ms)
                    return ClockGrid{10 * Ms, 250 * Ms, 5 * Ms, 0};
                return ClockGrid{2003 * Ms, 250 * Ms, 2001 * Ms, 1};
            },
            zeroNs, int(3 * Rate / 256));
        const auto stops = framesOf(sent, MidiClockOut::Stop);
        const auto starts = framesOf(sent, MidiClockOut::Start);
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(starts.size(), size_t(2));
        QVERIFY(stops[0] >= frameOf(1100 * Ms, zeroNs) && stops[0] < frameOf(1106 * Ms, zeroNs));
        QCOMPARE(starts[1], frameOf(2252 * Ms, zeroNs));
        for (int64_t clock : framesOf(sent, MidiClockOut::Clock))
            QVERIFY(clock < stops[0] || clock > starts[1]);
    }

    // A new tempo takes the clocks at its next beat, none twice; a beat moved
    // by 20 us (a Link session's correction) neither adds nor drops a clock.
    void movedGrids_data()
    {
        QTest::addColumn<int64_t>("newBeatNs");
        QTest::addColumn<int64_t>("newPeriodNs");
        QTest::newRow("a new tempo") << 1210 * Ms << 400 * Ms;
        QTest::newRow("20 us later") << 10 * Ms + 20000 << 500 * Ms;
        QTest::newRow("20 us earlier") << 10 * Ms - 20000 << 500 * Ms;
    }
    void movedGrids()
    {
        QFETCH(int64_t, newBeatNs);
        QFETCH(int64_t, newPeriodNs);
        const int64_t zeroNs = 0;
        const int64_t moveNs = 1200 * Ms;
        const auto sent = run(
            [&](int64_t atNs) {
                return atNs < moveNs ? ClockGrid{10 * Ms, 500 * Ms, 0, 1}
                                     : ClockGrid{newBeatNs, newPeriodNs, 0, 1};
            },
            zeroNs, int(4 * Rate / 256));
        const auto clocks = framesOf(sent, MidiClockOut::Clock);
        const int64_t movesAt = frameOf(newBeatNs + (moveNs - newBeatNs + newPeriodNs - 1) /
                                                        newPeriodNs * newPeriodNs, zeroNs);
        const double oldApart = 500 * Ms / 24 / NsPerFrame;
        const double newApart = double(newPeriodNs) / 24 / NsPerFrame;
        bool onNew = false;
        for (size_t i = 1; i < clocks.size(); ++i) {
            const double apart = double(clocks[i] - clocks[i - 1]);
            if (clocks[i] == movesAt)
                onNew = true;
            else if (clocks[i] < movesAt)
                QVERIFY2(std::abs(apart - oldApart) <= 1, qPrintable(QString::number(apart)));
            else
                QVERIFY2(std::abs(apart - newApart) <= 1, qPrintable(QString::number(apart)));
            QVERIFY(apart > 0.5 * std::min(oldApart, newApart));
        }
        QVERIFY(onNew);
    }

    // A grid that keeps changing (a flood of stores), a period at the
    // program's limits, cycles of 8192 frames: never more than fits, always
    // in order.
    void boundedAndOrdered()
    {
        MidiClockOut out;
        MidiClockOut::Events events{};
        for (int c = 0; c < 2000; ++c) {
            const double firstNs = double(c) * 8192 * NsPerFrame;
            const ClockGrid grid{int64_t(c) * 7 * Ms, (c % 2 != 0 ? 300 : 1200) * Ms, 0, 1};
            const int n = out.cycle(grid, firstNs, NsPerFrame, 8192, events);
            QVERIFY(n <= MidiClockOut::MaxEvents);
            for (int i = 1; i < n; ++i)
                QVERIFY(events[size_t(i)].frame >= events[size_t(i - 1)].frame);
        }
    }
};

QTEST_APPLESS_MAIN(TestMidiClockOut)
#include "tst_midiclockout.moc"
