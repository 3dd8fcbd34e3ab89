// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FrameClock.h"
#include "platform/system/MidiTaps.h"

#include <QTest>
#include <vector>

// Taps from MIDI bytes: which messages tap, how many times, and that nothing a
// broken or flooding sender sends turns into taps or leaves the reader stuck.
class TestMidiTaps : public QObject {
    Q_OBJECT
private slots:
    void taps_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("taps");
        auto b = [](std::initializer_list<int> v) {
            QByteArray a;
            for (int x : v)
                a.append(char(x));
            return a;
        };
        QTest::newRow("note-on") << b({0x90, 60, 100}) << 1;
        QTest::newRow("note-on, channel 16") << b({0x9F, 36, 1}) << 1;
        QTest::newRow("velocity 0 is a note-off") << b({0x90, 60, 0}) << 0;
        QTest::newRow("note-off") << b({0x80, 60, 100}) << 0;
        QTest::newRow("running status") << b({0x90, 60, 100, 62, 100, 64, 0, 65, 90}) << 3;
        QTest::newRow("running status after a note-off") << b({0x80, 60, 0, 0x90, 60, 9, 61, 9})
                                                         << 2;
        QTest::newRow("clock inside a note-on") << b({0x90, 0xF8, 60, 0xFA, 100, 0xFC}) << 1;
        QTest::newRow("cut short by a new status") << b({0x90, 60, 0x90, 61, 100}) << 1;
        QTest::newRow("cut short at the end") << b({0x90, 60}) << 0;
        QTest::newRow("data with no status") << b({60, 100, 60, 100}) << 0;
        QTest::newRow("SysEx holding note-ons") << b({0xF0, 0x90, 60, 100, 0xF7}) << 1;
        QTest::newRow("SysEx's data not read as running status")
            << b({0x90, 60, 100, 0xF0, 60, 100, 60, 100, 0xF7, 60, 100}) << 1;
        QTest::newRow("song position ends running status")
            << b({0x90, 60, 100, 0xF2, 60, 100, 60, 100}) << 1;
        QTest::newRow("program change: one data byte") << b({0xC0, 60, 100, 60}) << 0;
        QTest::newRow("pedal 63 to 64 taps once") << b({0xB0, 64, 63, 64, 64, 64, 127}) << 1;
        QTest::newRow("pedal pressed, let go, pressed") << b({0xB0, 64, 127, 64, 0, 64, 127}) << 2;
        QTest::newRow("pedal 100 to 120 after a press") << b({0xB0, 64, 100, 64, 120}) << 1;
        QTest::newRow("first value 127 taps") << b({0xB0, 4, 127}) << 1;
        QTest::newRow("each controller its own")
            << b({0xB0, 64, 127, 0xB0, 67, 127, 0xB1, 64, 127, 0xB0, 64, 127}) << 3;
    }
    void taps()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, taps);
        MidiTaps reader;
        QCOMPARE(reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())),
                 taps);
    }

    // A flood of SysEx, clocks and stray data taps nothing and leaves the
    // reader ready for the next note-on.
    void floodLeavesReaderWhole()
    {
        std::vector<uint8_t> flood;
        for (int i = 0; i < 100000; ++i) {
            flood.push_back(0xF0);
            for (int j = 0; j < 20; ++j)
                flood.push_back(uint8_t((i + j) & 0x7F));
            flood.push_back(0xF8);
        }
        MidiTaps reader;
        QCOMPARE(reader.feed(flood.data(), flood.size()), 0);
        const uint8_t tap[] = {0x99, 38, 120};
        QCOMPARE(reader.feed(tap, sizeof tap), 1);
    }

    // The frames' times: cycles of 256 frames at 48 kHz that wake late by up
    // to 4 ms do not move a frame's time; a sound card 100 ppm slower than
    // the system's clock is followed; the server's count wraps unseen.
    void frameTimes_data()
    {
        QTest::addColumn<uint32_t>("firstFrame");
        QTest::addColumn<double>("clockRatio"); // the card's microseconds per system one
        QTest::addColumn<int>("lateEvery");     // every Nth cycle wakes 4 ms late; 0: none
        QTest::newRow("on time") << 1000u << 1.0 << 0;
        QTest::newRow("late wake-ups") << 1000u << 1.0 << 3;
        QTest::newRow("slow card, late wake-ups") << 1000u << 1.0001 << 5;
        QTest::newRow("fast card") << 1000u << 0.9999 << 0;
        QTest::newRow("across the wrap") << 0xFFFFF000u << 1.0 << 4;
    }
    void frameTimes()
    {
        QFETCH(uint32_t, firstFrame);
        QFETCH(double, clockRatio);
        QFETCH(int, lateEvery);
        const double rate = 48000;
        FrameClock clock;
        const int64_t startUs = 5000000;
        for (int n = 0; n < 20000; ++n) { // about 107 s
            const uint64_t frames = uint64_t(n) * 256;
            const auto onTimeUs = int64_t(startUs + double(frames) * 1e6 / rate * clockRatio);
            const bool late = lateEvery != 0 && n % lateEvery == 1;
            clock.cycle(uint32_t(firstFrame + frames), onTimeUs + (late ? 4000 : 0), rate);
            const auto wantUs = int64_t(startUs + double(frames + 100) * 1e6 / rate * clockRatio);
            QVERIFY2(std::abs(clock.timeUs(100) - wantUs) <= 100,
                     qPrintable(QString("cycle %1: %2 us off").arg(n).arg(clock.timeUs(100) - wantUs)));
        }
    }

    // The server's frames move 90 ms later (a stall it did not make up): the
    // frames' times follow within a window of cycles; cycles late by up to a
    // whole cycle for a while (a busy machine) move nothing.
    void frameTimesAfterTheServerFellBehind()
    {
        const double rate = 48000;
        FrameClock clock;
        for (int n = 0; n < 3000; ++n) {
            const uint64_t frames = uint64_t(n) * 256;
            const int64_t behindUs = n >= 2000 ? 90000 : 0;
            const auto onTimeUs = int64_t(double(frames) * 1e6 / rate) + behindUs;
            const int64_t lateUs = n >= 500 && n < 600 ? 2000 + (n % 7) * 400 : 0;
            clock.cycle(uint32_t(frames), onTimeUs + lateUs, rate);
            if (n < 2000 || n >= 2000 + 64) {
                const auto wantUs = int64_t(double(frames + 100) * 1e6 / rate) + behindUs;
                QVERIFY2(std::abs(clock.timeUs(100) - wantUs) <= 150,
                         qPrintable(QString("cycle %1: %2 us off").arg(n).arg(clock.timeUs(100) - wantUs)));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestMidiTaps)
#include "tst_miditaps.moc"
