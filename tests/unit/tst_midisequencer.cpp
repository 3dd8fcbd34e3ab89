// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/Exception.h"
#include "audio/MediaFile.h"
#include "tests/unit/MediaFixtures.h"
#include "audio/MidiSequencer.h"
#include "audio/MidiSource.h"
#include "audio/MidiSynth.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

struct Sent {
    uint64_t frame;
    QByteArray bytes;
    bool operator==(const Sent&) const = default;
};

// Records each message with the frame it was due by: the sequencer is asked
// frame by frame around the expected times, so a message sent early or late
// shows in its frame.
class Recorder final : public MidiSequencer::Sink {
public:
    uint64_t frame = 0;
    std::vector<Sent> sent;

    void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        QByteArray message;
        message.append(char(status)).append(char(data1)).append(char(data2));
        sent.push_back({frame, message});
    }
    void systemExclusive(const uint8_t* data, size_t size) override
    {
        sent.push_back({frame, QByteArray("sysex:") +
                                   QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))});
    }
};

std::vector<uint8_t> bytes(const QByteArray& b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

QByteArray at(uint32_t delta, const QByteArray& message)
{
    return varlen(delta) + message;
}

// Every frame from 0 to `last`, one call each, as a renderer's blocks ask.
std::vector<Sent> play(const QByteArray& song, uint64_t last)
{
    const std::vector<uint8_t> data = bytes(song);
    MidiSequencer sequencer(data, 48000);
    Recorder recorder;
    for (recorder.frame = 0; recorder.frame <= last; ++recorder.frame)
        sequencer.sendDue(recorder.frame, recorder);
    return recorder.sent;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Sent>)

class TestMidiSequencer : public QObject {
    Q_OBJECT

private slots:
    void eventsComeAtTheirFrames_data()
    {
        QTest::addColumn<QByteArray>("song");
        QTest::addColumn<std::vector<Sent>>("expected");
        const QByteArray on("\x90\x3C\x64", 3);
        const QByteArray off("\x80\x3C\x00", 3);

        // 480 ticks a quarter at 120 BPM: a tick is 50 frames at 48 kHz.
        QTest::newRow("default tempo")
            << midiHeader(0, 1) + chunk("MTrk", at(480, on) + at(1, off) + endOfTrack())
            << std::vector<Sent>{{24000, on}, {24050, off}};
        // One second a quarter from tick 480: the next quarter is 48000 frames on.
        QTest::newRow("a tempo change counts from its own tick")
            << midiHeader(0, 1) +
                   chunk("MTrk", setTempo(480, 1000000) + at(480, on) + endOfTrack())
            << std::vector<Sent>{{72000, on}};
        // A tempo in the first track sets the second's time too; at one
        // tick, the first track's message goes first.
        QTest::newRow("tracks together, in order at one tick")
            << midiHeader(1, 2) +
                   chunk("MTrk", setTempo(0, 250000) + at(480, QByteArray("\xB0\x07\x40", 3)) +
                                     endOfTrack()) +
                   chunk("MTrk", at(480, on) + endOfTrack())
            << std::vector<Sent>{{12000, QByteArray("\xB0\x07\x40", 3)}, {12000, on}};
        QTest::newRow("running status, one-byte messages, pitch bend")
            << midiHeader(0, 1) + chunk("MTrk", at(0, on) + at(10, QByteArray("\x3E\x50", 2)) +
                                                    at(0, QByteArray("\xC1\x05", 2)) +
                                                    at(0, QByteArray("\xE2\x00\x40", 3)) +
                                                    endOfTrack())
            << std::vector<Sent>{{0, on},
                                 {500, QByteArray("\x90\x3E\x50", 3)},
                                 {500, QByteArray("\xC1\x05\x00", 3)},
                                 {500, QByteArray("\xE2\x00\x40", 3)}};
        QTest::newRow("system exclusive without its F0 and F7")
            << midiHeader(0, 1) +
                   chunk("MTrk", at(0, QByteArray("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)) +
                                     endOfTrack())
            << std::vector<Sent>{{0, QByteArray("sysex:\x7E\x7F\x09\x01", 10)}};
    }

    void eventsComeAtTheirFrames()
    {
        QFETCH(QByteArray, song);
        QFETCH(std::vector<Sent>, expected);
        QCOMPARE(play(song, 80000), expected);
    }

    // A million controllers at one tick are sent a bounded number per call,
    // every one of them in the end, in order; then the song has finished.
    void aDenseSongIsSentInBoundedCalls()
    {
        QByteArray events = at(0, QByteArray("\xB0\x07\x00", 3));
        for (int i = 1; i < 1'000'000; ++i)
            events += at(0, QByteArray(1, char(i % 128)) + char(0));
        const std::vector<uint8_t> data =
            bytes(midiHeader(0, 1) + chunk("MTrk", events + endOfTrack()));
        MidiSequencer sequencer(data, 48000);
        Recorder recorder;
        size_t calls = 0;
        while (!sequencer.finished() && calls < 1'000'000) {
            const size_t before = recorder.sent.size();
            sequencer.sendDue(0, recorder);
            QVERIFY(recorder.sent.size() - before <= MidiSequencer::kMaxEventsPerCall);
            ++calls;
        }
        QVERIFY(sequencer.finished());
        QCOMPARE(recorder.sent.size(), size_t(1'000'000));
        QCOMPARE(recorder.sent.back().bytes, QByteArray("\xB0\x3F\x00", 3)); // 999999 % 128
    }

    // A rewind plays the song again from its start, at its own tempo again;
    // a track cut short (no end-of-track event) simply ends.
    void restartAndCutTracks()
    {
        const QByteArray song =
            midiHeader(0, 1) + chunk("MTrk", at(0, QByteArray("\x90\x3C\x64", 3)) +
                                                 setTempo(0, 1000000) + at(480, QByteArray("\x80\x3C\x00", 3)));
        const std::vector<uint8_t> data = bytes(song);
        MidiSequencer sequencer(data, 48000);
        for (int pass = 0; pass < 2; ++pass) {
            Recorder recorder;
            sequencer.restart();
            QVERIFY(!sequencer.finished());
            sequencer.sendDue(47999, recorder);
            QCOMPARE(recorder.sent.size(), size_t(1));
            sequencer.sendDue(48000, recorder);
            QCOMPARE(recorder.sent.size(), size_t(2));
            QVERIFY(sequencer.finished());
        }
    }

    // A file too large to check when it is opened is checked where it is
    // first rendered, on the reader's thread: a damaged one fails there
    // with its reason, and one that is whole plays.
    void aLargeSongIsCheckedWhereItIsRendered()
    {
        QTemporaryDir dir;
        QByteArray events;
        for (int i = 0; i < 400'000; ++i)
            events += at(1, QByteArray("\xB0\x07\x40", 3));
        const QByteArray whole = midiHeader(0, 1) + chunk("MTrk", events + endOfTrack());
        QVERIFY(whole.size() > (1 << 20));
        const QString path = dir.filePath("large.mid");
        for (const bool damaged : {true, false}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged ? whole.left(whole.size() - 100) : whole);
            file.close();
            MidiSource source(std::make_shared<MidiSynth>(),
                              std::make_unique<MediaFile>(path.toStdString()));
            std::vector<float> block(2 * 256);
            if (damaged) {
                QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, source.render(block.data(), 256));
                continue;
            }
            if (!QFile::exists(QString::fromStdString(MidiSynth::soundFontPath())))
                QSKIP("no General MIDI SoundFont installed");
            QCOMPARE(source.render(block.data(), 256), size_t(256));
        }
    }
};

QTEST_GUILESS_MAIN(TestMidiSequencer)
#include "tst_midisequencer.moc"
