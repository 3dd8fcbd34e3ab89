// SPDX-License-Identifier: GPL-3.0-or-later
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
};

QTEST_APPLESS_MAIN(TestMidiTaps)
#include "tst_miditaps.moc"
