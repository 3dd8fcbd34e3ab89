// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/BeatTimes.h"
#include "audio/FileBeats.h"
#include "audio/FileTempoMeasure.h"
#include "tests/unit/MediaFixtures.h"
#include "audio/MidiTempoMap.h"

#include <QTemporaryDir>
#include <QTest>
#include <sndfile.h>

#include <cmath>
#include <random>

using namespace fixtures;

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// A drum part: a kick (a falling low tone) on each of `beats`, a hi-hat
// (a burst of noise) halfway between them, 44.1 kHz mono.
void writeDrums(const QString& path, const std::vector<double>& beats, double seconds)
{
    constexpr int rate = 44100;
    std::mt19937 noise(11);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> sound(size_t(seconds * rate));
    auto hit = [&](double at, bool kick) {
        for (size_t n = 0; n < size_t(0.12 * rate); ++n) {
            const size_t i = size_t(at * rate) + n;
            if (i >= sound.size())
                return;
            const double t = double(n) / rate;
            sound[i] += kick ? float(0.8 * std::sin(2 * M_PI * (50 + 100 * std::exp(-t / 0.02)) * t) *
                                     std::exp(-t / 0.08))
                             : 0.25f * uniform(noise) * float(std::exp(-t / 0.01));
        }
    };
    for (size_t k = 0; k < beats.size(); ++k) {
        hit(beats[k], true);
        if (k + 1 < beats.size())
            hit((beats[k] + beats[k + 1]) / 2, false);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    sf_writef_float(file, sound.data(), sf_count_t(sound.size()));
    sf_close(file);
}

// Beats from `first` s on, their tempo going evenly from `from` to `to` BPM.
std::vector<double> beatsFrom(double first, double from, double to, double seconds)
{
    std::vector<double> beats;
    for (double at = first; at < seconds - 0.3;) {
        beats.push_back(at);
        at += 60 / (from + (to - from) * at / seconds);
    }
    return beats;
}

// The largest distance from a found beat to the nearest true one, over the
// found beats within the music; and whether every true beat has one within `within`.
double worstMiss(const std::vector<double>& found, const std::vector<double>& truth, double within)
{
    double worst = 0;
    for (double beat : truth) {
        double nearest = 1e9;
        for (double f : found)
            nearest = std::min(nearest, std::abs(f - beat));
        worst = std::max(worst, nearest);
    }
    for (double f : found) {
        if (f < truth.front() - within || f > truth.back() + within)
            continue;
        double nearest = 1e9;
        for (double beat : truth)
            nearest = std::min(nearest, std::abs(f - beat));
        worst = std::max(worst, nearest);
    }
    return worst;
}

} // namespace

// The beats a file's analysis gives: a MIDI file's from its tempo map, recorded
// sound's from the tracked beats; and the clock that tells where a pass of the
// file is at the speaker.
class TestFileBeats : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void midiBeats_data()
    {
        QTest::addColumn<QByteArray>("midi");
        QTest::addColumn<std::vector<double>>("beats");
        auto format1 = [](const QByteArray& tempoTrack, const QByteArray& noteTrack,
                          int division = 480) {
            return midiHeader(1, 2, division) + chunk("MTrk", tempoTrack + endOfTrack()) +
                   chunk("MTrk", noteTrack + endOfTrack());
        };
        QTest::newRow("no tempo: 120")
            << format1({}, note(0, 1440)) << std::vector<double>{0, 0.5, 1.0, 1.5};
        QTest::newRow("faster after the first beat")
            << format1(setTempo(0, 500000) + setTempo(480, 250000), note(0, 1440))
            << std::vector<double>{0, 0.5, 0.75, 1.0};
        QTest::newRow("a change between beats")
            << format1(setTempo(0, 500000) + setTempo(240, 1000000), note(0, 960))
            << std::vector<double>{0, 0.75, 1.75};
        QTest::newRow("the grid goes through the first note")
            << format1({}, note(48, 1392)) << std::vector<double>{0.05, 0.55, 1.05};
        QTest::newRow("a first note on the second beat")
            << format1({}, note(480, 960)) << std::vector<double>{0, 0.5, 1.0, 1.5};
        QTest::newRow("SMPTE division: no quarter notes")
            << format1({}, note(0, 1440), 0xE728) << std::vector<double>{};
    }
    void midiBeats()
    {
        QFETCH(QByteArray, midi);
        QFETCH(std::vector<double>, beats);
        const std::optional<WrittenTempo> written =
            midiWrittenTempo(std::vector<uint8_t>(midi.begin(), midi.end()));
        QVERIFY(written);
        QCOMPARE(written->beats.size(), beats.size());
        for (size_t i = 0; i < beats.size(); ++i)
            QVERIFY2(std::abs(written->beats[i] - beats[i]) < 1e-9,
                     qPrintable(QString::number(written->beats[i])));
    }

    void midiFileGivesItsBeats()
    {
        const QString path = dir.filePath(QStringLiteral("song.mid"));
        QVERIFY(write(path, midiHeader(0, 1) +
                                chunk("MTrk", setTempo(0, 600000) + note(0, 1920) + endOfTrack())));
        std::atomic<bool> stop{false};
        const FileTempo tempo = measureFileTempo(path.toStdString(), stop);
        QCOMPARE(int(tempo.kind), int(FileTempo::Kind::Written));
        QCOMPARE(tempo.beats, (std::vector<double>{0, 0.6, 1.2, 1.8, 2.4}));
    }

    // How strongly something starts, frame by frame: attacks on the beats
    // (0.137 s + 0.5 s k at 86 frames a second, so each falls somewhere else
    // between frames) with the faults of real music: nothing in the first
    // 3 s, a missed beat, a loud stray attack, an off-beat as loud as the beats
    // now and then. The beats follow the attacks at the tempo asked for,
    // faster levels between them, slower ones on them.
    void beatsFollowTheAttacks_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("period");
        QTest::newRow("the attacks' level") << 1.0 << 0.5;
        QTest::newRow("twice as fast") << 2.0 << 0.25;
        QTest::newRow("half as fast") << 0.5 << 1.0;
    }
    void beatsFollowTheAttacks()
    {
        QFETCH(double, ratio);
        QFETCH(double, period);
        constexpr double fps = 44100.0 / 512;
        std::vector<float> onsets(size_t(31 * fps), 0.05f);
        auto attack = [&](double at, float strength) {
            const double frame = at * fps;
            const size_t f = size_t(frame);
            const float share = float(frame - double(f));
            onsets[f] += strength * (1 - share);
            onsets[f + 1] += strength * share;
        };
        for (int k = 6; k < 60; ++k) {
            if (k != 20) // missed
                attack(0.137 + 0.5 * k, k % 4 == 0 ? 1.5f : 1.0f);
            if (k % 7 == 0) // an off-beat as loud as a beat
                attack(0.137 + 0.5 * k + 0.25, 1.0f);
        }
        attack(17.0, 4.0f); // stray
        const std::vector<double> beats = detectedBeats(onsets, fps, 120 * ratio);
        QVERIFY(beats.size() > 2);
        // From the first attack on, every beat is on the grid, none missing.
        const auto first = std::find_if(beats.begin(), beats.end(),
                                        [](double b) { return b > 3.137 - 0.05; });
        QVERIFY(first != beats.end());
        QVERIFY2(std::abs(*first - 3.137) < 0.006, qPrintable(QString::number(*first)));
        for (auto it = first; it != beats.end() && *it < 0.137 + 0.5 * 59; ++it) {
            const double truth = 3.137 + period * double(it - first);
            QVERIFY2(std::abs(*it - truth) < 0.006,
                     qPrintable(QStringLiteral("beat %1 at %2").arg(it - first).arg(*it)));
        }
        QVERIFY(beats.back() > 0.137 + 0.5 * 59 - 0.01);
    }

    // A piece that opens on its beat, then sounds louder between the beats
    // than on them (a bass on the beat, the chord after it): the beats stay
    // on the beat the piece opened on, as they do when the beats are the
    // louder ones.
    void beatsOnTheOpeningBeat_data()
    {
        QTest::addColumn<float>("onBeat");
        QTest::addColumn<float>("between");
        QTest::newRow("louder between the beats") << 1.0f << 2.0f;
        QTest::newRow("louder on the beats") << 2.0f << 1.0f;
    }
    void beatsOnTheOpeningBeat()
    {
        QFETCH(float, onBeat);
        QFETCH(float, between);
        constexpr double fps = 44100.0 / 512;
        std::vector<float> onsets(size_t(30 * fps), 0.05f);
        for (int k = 0; k < 58; ++k) {
            onsets[size_t(std::lround((0.2 + 0.5 * k) * fps))] += onBeat;
            onsets[size_t(std::lround((0.45 + 0.5 * k) * fps))] += between;
        }
        const std::vector<double> beats = detectedBeats(onsets, fps, 120);
        QVERIFY(beats.size() > 50);
        for (double beat : beats) {
            const double phase = std::fmod(beat - 0.2, 0.5);
            QVERIFY2(std::min(phase, 0.5 - phase) < 0.02, qPrintable(QString::number(beat)));
        }
    }

    // The analysis of a drum part: on a steady one whose first beat is 137 ms
    // in, and on one that speeds up from 100 to 125 BPM, where a grid of one
    // period would drift off by far more than the beats may. A level that
    // takes every second tracked beat must take the kicks, not the hi-hats.
    // On the steady loop each beat lasts exactly the tempo's period, and that
    // is the loop's to a twentieth of a per mille: beats a per mille off
    // drift half a millisecond a beat from the music, and the strip with
    // them, until it snaps back.
    void measuredBeats_data()
    {
        QTest::addColumn<std::vector<double>>("truth");
        QTest::addColumn<double>("within");
        QTest::addColumn<bool>("steady");
        QTest::newRow("120 BPM from 137 ms") << beatsFrom(0.137, 120, 120, 20) << 0.010 << true;
        QTest::newRow("114 to 122 BPM") << beatsFrom(0.2, 114, 122, 30) << 0.025 << false;
    }
    void measuredBeats()
    {
        QFETCH(std::vector<double>, truth);
        QFETCH(double, within);
        QFETCH(bool, steady);
        const QString path = dir.filePath(QStringLiteral("drums.wav"));
        writeDrums(path, truth, truth.back() + 1);
        std::atomic<bool> stop{false};
        const FileTempo tempo = measureFileTempo(path.toStdString(), stop);
        QCOMPARE(int(tempo.kind), int(FileTempo::Kind::Detected));
        // Compared at the octave chosen: the choice is another test's matter.
        const double trueBpm = 60 * double(truth.size() - 1) / (truth.back() - truth.front());
        const double octave = std::exp2(std::round(std::log2(tempo.bpm / trueBpm)));
        const double worst = worstMiss(tempo.beats, beatsAtRatio(truth, octave), within);
        QVERIFY2(worst <= within, qPrintable(QStringLiteral("%1 ms off at %2 BPM")
                                                  .arg(worst * 1000)
                                                  .arg(tempo.bpm)));
        if (!steady)
            return;
        const double period = 60 / tempo.bpm;
        QVERIFY2(std::abs(period / 0.5 / octave - 1) < 5e-5, qPrintable(QString::number(period)));
        for (size_t i = 1; i < tempo.beats.size(); ++i)
            QVERIFY2(std::abs((tempo.beats[i] - tempo.beats[i - 1]) / period - 1) < 1e-6,
                     qPrintable(QStringLiteral("beat %1 lasts %2 s")
                                    .arg(i)
                                    .arg(tempo.beats[i] - tempo.beats[i - 1], 0, 'f', 6)));
    }
};

QTEST_GUILESS_MAIN(TestFileBeats)
#include "tst_filebeats.moc"
