// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/AudioModule.h"
#include "platform/sound/BackgroundFileTempo.h"
#include "platform/shared/Exception.h"
#include "audio/FileTempoMeasure.h"
#include "audio/MediaFile.h"
#include "tests/unit/MediaFixtures.h"
#include "audio/MidiTempoMap.h"
#include "audio/OnsetPeriods.h"
#include "audio/PeriodSalience.h"
#include "audio/SoundFile.h"
#include "audio/TempoDetector.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <sndfile.h>

#include <sys/resource.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

using namespace fixtures;

// The measuring thread runs at the lowest priority: on a busy machine it waits.
// What must come, however slow: a real measurement at nice 19 on a busy
// machine under AddressSanitizer took 85 s.
constexpr int kWait = 300000;

namespace {

std::vector<uint8_t> bytes(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// Interleaved float samples into a WAV file of the given sample format.
void writeWav(const QString& path, int rate, int channels, int format,
              const std::vector<float>& sound)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    sf_writef_float(file, sound.data(), sf_count_t(sound.size()) / channels);
    sf_close(file);
}

// Drum-like bursts of decaying noise on eighths, at the levels of `bar` in
// turn (0: none); by default on every beat, louder on the first of four, and
// softer ones on the off-beats. A drifting tempo swings by +-1 % once over
// the sound, so that its mean is `bpm`.
void writeBeats(const QString& path, double bpm, int rate, int channels, double seconds,
                bool drift = false,
                const std::vector<float>& bar = {0.8f, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f})
{
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> sound(size_t(seconds * rate) * size_t(channels));
    const int eighths = int((seconds - 0.2) * bpm / 30);
    double at = 0;
    for (int i = 0; i < eighths; ++i) {
        float level = bar[size_t(i) % bar.size()];
        size_t start = size_t(at * rate);
        double factor = drift ? 1 + 0.01 * std::sin(2 * M_PI * i / eighths) : 1;
        at += 30.0 / (bpm * factor);
        for (size_t n = 0; level > 0 && n < size_t(0.08 * rate); ++n) {
            float sample = level * uniform(noise) * std::exp(-float(n) / (0.015f * float(rate)));
            for (int c = 0; c < channels; ++c)
                sound[(start + n) * size_t(channels) + size_t(c)] += sample;
        }
    }
    writeWav(path, rate, channels, SF_FORMAT_PCM_16, sound);
}

// A measuring entry point whose files named "slow…" take until they are told
// to stop and then until the test lets them go; the others measure 100 BPM at
// once. It notes, per file, the thread's nice value when the entry point was
// looked up (where the module is loaded) and when the file was opened, and
// whether the stop request came.
class Gate {
public:
    struct Run {
        int niceAtLookup = -100;
        int niceAfterOpen = -100;
        bool stopSeen = false;
        bool returned = false;
    };

    static MeasureFileTempo lookUp()
    {
        std::lock_guard lock(mutex_);
        lookupNice_ = nice();
        return &measure;
    }
    static Run run(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return runs_[path];
    }
    static bool started(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return runs_.count(path) > 0;
    }
    // Lets the slow measurement of `path` return once it has been told to stop.
    static void release(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        released_.insert(path);
        changed_.notify_all();
    }
    // Every slow run has returned.
    static bool allReturned()
    {
        std::lock_guard lock(mutex_);
        for (auto& [path, run] : runs_)
            if (!run.returned)
                return false;
        return true;
    }

private:
    static int nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

    static void measure(const char* file, const void* stopFlag, FileTempo* result, void (*opened)())
    {
        const auto& stop = *static_cast<const std::atomic<bool>*>(stopFlag);
        const std::string path(file);
        opened();
        std::unique_lock lock(mutex_);
        runs_[path] = Run{lookupNice_, nice()};
        if (path.rfind("slow", 0) != 0) {
            *result = FileTempo{FileTempo::Kind::Written, 100};
            runs_[path].returned = true;
            return;
        }
        // A bound only for a service that never lets go: its test then fails
        // on what it sees rather than hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The stop request is a bare flag, as for the real measurement: looked at often.
        while (!stop && std::chrono::steady_clock::now() < giveUp)
            changed_.wait_for(lock, std::chrono::milliseconds(2));
        runs_[path].stopSeen = stop.load();
        changed_.wait_until(lock, giveUp, [&] { return released_.count(path) > 0; });
        // What a measurement that ignored the stop would come to.
        *result = FileTempo{FileTempo::Kind::Written, 50};
        runs_[path].returned = true;
    }

    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::map<std::string, Run> runs_;
    static inline int lookupNice_ = -100;
    static inline std::set<std::string> released_;
};

// A metronome's ticks, each starting on the sample its beat falls on (5 ms
// of a decaying 2 kHz tone, louder on the first of four), as 32-bit float,
// with one sample set to `extreme` (when not 0) a third of the way in.
void writeTicks(const QString& path, double bpm, int rate, double seconds, float extreme = 0)
{
    std::vector<float> sound(size_t(seconds * rate));
    for (long beat = 0;; ++beat) {
        size_t start = size_t(std::llround(beat * 60.0 / bpm * rate));
        if (start >= sound.size())
            break;
        float level = beat % 4 == 0 ? 0.9f : 0.6f;
        for (size_t n = 0; n < size_t(0.005 * rate) && start + n < sound.size(); ++n) {
            double t = double(n) / rate;
            sound[start + n] = level * float(std::sin(2 * M_PI * 2000 * t) * std::exp(-t / 0.0015));
        }
    }
    if (extreme != 0)
        sound[sound.size() / 3 + 17] = extreme;
    writeWav(path, rate, 1, SF_FORMAT_FLOAT, sound);
}

void writeNoise(const QString& path, int rate, double seconds)
{
    std::mt19937 noise(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> sound(size_t(seconds * rate));
    for (float& sample : sound)
        sample = uniform(noise);
    writeWav(path, rate, 1, SF_FORMAT_PCM_16, sound);
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// The tempo of the open file: a MIDI file's tempo map, tempo detection in
// recorded sound, and the measuring thread around both.
class TestFileTempo : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString& name, const QByteArray& data)
    {
        QString path = dir.filePath(name);
        write(path, data);
        return path;
    }

private slots:
    void midiTempoMap_data()
    {
        QTest::addColumn<QByteArray>("midi");
        QTest::addColumn<double>("bpm");
        auto format1 = [](const QByteArray& tempoTrack, const QByteArray& noteTrack) {
            return midiHeader(1, 2) + chunk("MTrk", tempoTrack + endOfTrack()) +
                   chunk("MTrk", noteTrack + endOfTrack());
        };
        QTest::newRow("no tempo: 120") << format1({}, note(0, 1920)) << 120.0;
        QTest::newRow("one tempo") << format1(setTempo(0, 600000), note(0, 1920)) << 100.0;
        QTest::newRow("written exactly")
            << format1(setTempo(0, 476190), note(0, 1920)) << 60e6 / 476190;
        QTest::newRow("the later, longer one")
            << format1(setTempo(0, 500000) + setTempo(480, 400000), note(0, 1920)) << 150.0;
        QTest::newRow("longest in time, not in ticks")
            << format1(setTempo(0, 1000000) + setTempo(480, 250000), note(0, 1920)) << 60.0;
        QTest::newRow("a tempo set twice counts both stretches")
            << format1(setTempo(0, 600000) + setTempo(400, 400000) + setTempo(700, 600000),
                       note(0, 1500))
            << 100.0;
        QTest::newRow("set in another track")
            << format1({}, setTempo(960, 750000) + note(0, 2880)) << 80.0;
        // Changes at one tick take effect in the order the player meets them:
        // track by track, each in its own order. The last one holds, whichever
        // tempo is faster.
        QTest::newRow("same tick: the later track's, slower")
            << format1(setTempo(0, 500000), setTempo(0, 750000) + note(0, 1920)) << 80.0;
        QTest::newRow("same tick: the later track's, faster")
            << format1(setTempo(0, 750000), setTempo(0, 500000) + note(0, 1920)) << 120.0;
        QTest::newRow("same tick in one track: its later, faster")
            << format1(setTempo(0, 750000) + setTempo(0, 500000), note(0, 1920)) << 120.0;
        QTest::newRow("same tick, mid-song: the later track's")
            << format1(setTempo(0, 600000) + setTempo(480, 750000),
                       note(0, 240) + setTempo(240, 500000) + note(0, 1920))
            << 120.0;
        QTest::newRow("a change at the very end")
            << format1(setTempo(0, 400000) + setTempo(1900, 300000), note(0, 1920)) << 150.0;
        QTest::newRow("only a tempo, no time") << format1(setTempo(0, 400000), {}) << 150.0;
        QTest::newRow("running status, sysex and other events before it")
            << midiHeader(0, 1) +
                   chunk("MTrk", varlen(0) + QByteArray("\x90\x3C\x64", 3) + varlen(10) +
                                     QByteArray("\x3E\x64", 2) + varlen(0) +
                                     QByteArray("\xF0\x03\x7E\x7F\xF7", 5) + varlen(0) +
                                     QByteArray("\xFF\x03\x02Hi", 5) + setTempo(0, 750000) +
                                     note(0, 1920) + endOfTrack())
            << 80.0;
        QTest::newRow("a track cut short keeps what was read")
            << midiHeader(0, 1) + chunk("MTrk", setTempo(0, 750000) + note(0, 1920)).chopped(2)
            << 80.0;
    }
    void midiTempoMap()
    {
        QFETCH(QByteArray, midi);
        QFETCH(double, bpm);
        std::optional<double> tempo = midiFileTempo(bytes(midi));
        QVERIFY(tempo);
        QCOMPARE(*tempo, bpm);
    }

    // The line agrees with what Play does: no tempo for a file the player
    // refuses, nor for a written tempo no music has.
    void midiWithoutATempo_data()
    {
        QTest::addColumn<QByteArray>("midi");
        QByteArray track = chunk("MTrk", setTempo(0, 600000) + note(0, 1920) + endOfTrack());
        QByteArray hugeHeader = chunk("MThd", midiHeader(0, 1).mid(8));
        hugeHeader[4] = hugeHeader[5] = hugeHeader[6] = hugeHeader[7] = char(0xFF);
        QByteArray smpte = midiHeader(0, 1);
        smpte[12] = char(0xE7); // -25 frames per second
        smpte[13] = 40;
        QTest::newRow("no tracks") << midiHeader(0, 0);
        QTest::newRow("a header length of 0xFFFFFFFF") << hugeHeader + track;
        QTest::newRow("SMPTE time") << smpte + track;
        QTest::newRow("a track cut short") << midiHeader(0, 1) + track.chopped(5);
        QTest::newRow("1 microsecond per quarter")
            << midiHeader(0, 1) + chunk("MTrk", setTempo(0, 1) + note(0, 1920) + endOfTrack());
        QTest::newRow("4 seconds per quarter: 15 BPM")
            << midiHeader(0, 1) +
                   chunk("MTrk", setTempo(0, 4000000) + note(0, 1920) + endOfTrack());
    }
    void midiWithoutATempo()
    {
        QFETCH(QByteArray, midi);
        std::atomic<bool> stop{false};
        FileTempo tempo =
            measureFileTempo(file(QStringLiteral("refused.mid"), midi).toStdString(), stop);
        QCOMPARE(int(tempo.kind), int(FileTempo::Kind::NoSteadyBeat));
    }

    // Millions of tempo changes (a 64 MiB file) are measured in memory that
    // does not grow with them.
    void manyTempoChanges()
    {
        QByteArray events = setTempo(0, 500000) + note(0, 960);
        events.reserve(64 << 20);
        const int changes = 9'600'000;
        for (int i = 0; i < changes; ++i)
            events += i % 3 == 2 ? setTempo(1, 400000) : setTempo(1, 600000);
        std::vector<uint8_t> midi = bytes(midiHeader(0, 1) + chunk("MTrk", events + endOfTrack()));
        events.clear();
        events.squeeze();
        long before = peakResidentKiB();
        std::optional<double> tempo = midiFileTempo(midi);
        long grown = peakResidentKiB() - before;
        QVERIFY(tempo);
        QCOMPARE(*tempo, 100.0); // 600000 us, two changes in three
        QVERIFY2(grown < 32 * 1024, qPrintable(QString("%1 KiB").arg(grown)));
    }

    void notMidi_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a WAV") << wav({});
        QTest::newRow("a header cut short") << midiHeader(1, 2).left(10);
    }
    void notMidi()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!midiFileTempo(bytes(data)));
    }

    // Loose: the benchmark measures accuracy; this catches a detector that breaks.
    void detectedInSound_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("drift");
        QTest::newRow("84.5 BPM, 44.1 kHz stereo") << 84.5 << 44100 << 2 << false;
        QTest::newRow("128 BPM, 48 kHz mono") << 128.0 << 48000 << 1 << false;
        QTest::newRow("151.3 BPM, 22.05 kHz mono") << 151.3 << 22050 << 1 << false;
        QTest::newRow("112 BPM drifting +-1 %") << 112.0 << 44100 << 1 << true;
    }
    void detectedInSound()
    {
        QFETCH(double, bpm);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, drift);
        QString path = dir.filePath(QStringLiteral("beats.wav"));
        writeBeats(path, bpm, rate, channels, 20, drift);
        std::atomic<bool> stop{false};
        std::optional<DetectedTempo> tempo = detectFileTempo(path.toStdString(), stop);
        QVERIFY(tempo);
        QVERIFY2(std::abs(tempo->bpm - bpm) < 0.02 * bpm, qPrintable(QString::number(tempo->bpm)));
    }

    // Where the sound tells the beat, the line names one tempo; where it
    // cannot tell the octave (even beats, every second one louder: a fast
    // beat or a slow one with off-beats), it names both, either first.
    void octaveNamedWhenUntold_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<std::vector<float>>("bar"); // per eighth
        QTest::addColumn<double>("other");           // 0: none named
        const std::vector<float> drums{0.8f, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f};
        const std::vector<float> strongWeak{0.8f, 0.0f, 0.4f, 0.0f};
        QTest::newRow("drums at 120") << 120.0 << drums << 0.0;
        QTest::newRow("drums at 100") << 100.0 << drums << 0.0;
        QTest::newRow("strong-weak at 180") << 180.0 << strongWeak << 90.0;
        QTest::newRow("strong-weak at 200") << 200.0 << strongWeak << 100.0;
    }
    void octaveNamedWhenUntold()
    {
        QFETCH(double, bpm);
        QFETCH(std::vector<float>, bar);
        QFETCH(double, other);
        QString path = dir.filePath(QStringLiteral("octave.wav"));
        writeBeats(path, bpm, 44100, 1, 20, false, bar);
        std::atomic<bool> stop{false};
        std::optional<DetectedTempo> tempo = detectFileTempo(path.toStdString(), stop);
        QVERIFY(tempo);
        const QString got = QString("%1 (or %2)").arg(tempo->bpm).arg(tempo->otherBpm);
        auto near = [](double value, double truth) { return std::abs(value / truth - 1) < 0.01; };
        if (other == 0) {
            QVERIFY2(near(tempo->bpm, bpm) && tempo->otherBpm == 0, qPrintable(got));
            return;
        }
        QVERIFY2((near(tempo->bpm, bpm) && near(tempo->otherBpm, other)) ||
                     (near(tempo->bpm, other) && near(tempo->otherBpm, bpm)),
                 qPrintable(got));
    }

    // Ticks on the exact sample of their beat fall on the analysis's hop
    // boundaries again and again; high rates are decimated in blocks of any
    // size; one extreme sample must not hide the beat.
    void metronomeTicks_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<float>("extreme");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("120 BPM, 25 s") << 120.0 << 44100 << 25.0 << 0.0f;
        QTest::newRow("120 BPM, 3 minutes") << 120.0 << 44100 << 180.0 << 0.0f;
        QTest::newRow("100 BPM, 60 s") << 100.0 << 44100 << 60.0 << 0.0f;
        QTest::newRow("128 BPM, 48 kHz") << 128.0 << 48000 << 40.0 << 0.0f;
        QTest::newRow("50 BPM") << 50.0 << 44100 << 60.0 << 0.0f;
        QTest::newRow("200 BPM") << 200.0 << 44100 << 30.0 << 0.0f;
        QTest::newRow("90 BPM, 8 kHz") << 90.0 << 8000 << 30.0 << 0.0f;
        QTest::newRow("140 BPM, 220.5 kHz") << 140.0 << 220500 << 20.0 << 0.0f;
        QTest::newRow("75 BPM, 384 kHz") << 75.0 << 384000 << 20.0 << 0.0f;
        QTest::newRow("a +Inf sample") << 120.0 << 44100 << 30.0 << inf;
        QTest::newRow("a -Inf sample") << 97.0 << 44100 << 30.0 << -inf;
        QTest::newRow("a 3e38 sample") << 120.0 << 44100 << 30.0 << 3e38f;
    }
    void metronomeTicks()
    {
        QFETCH(double, bpm);
        QFETCH(int, rate);
        QFETCH(double, seconds);
        QFETCH(float, extreme);
        QString path = dir.filePath(QStringLiteral("ticks.wav"));
        writeTicks(path, bpm, rate, seconds, extreme);
        std::atomic<bool> stop{false};
        FileTempo tempo = measureFileTempo(path.toStdString(), stop);
        QCOMPARE(int(tempo.kind), int(FileTempo::Kind::Detected));
        QVERIFY2(std::abs(tempo.bpm - bpm) <= 0.0005 * bpm,
                 qPrintable(QString::number(tempo.bpm, 'f', 4)));
    }

    // Every stage looks at the stop request; a stopped measurement gives no tempo.
    void stopped()
    {
        QString ticks = dir.filePath(QStringLiteral("stop.wav"));
        writeTicks(ticks, 120, 22050, 20);
        std::atomic<bool> stop{false};
        SF_INFO info{};
        SNDFILE* sound_file = sf_open(ticks.toLocal8Bit().constData(), SFM_READ, &info);
        std::vector<float> sound(size_t(info.frames));
        sf_readf_float(sound_file, sound.data(), info.frames);
        sf_close(sound_file);
        TempoDetector detector(unsigned(info.samplerate));
        detector.feed(sound.data(), sound.size());
        QVERIFY(detector.result(&stop));
        stop = true;
        QVERIFY(!detector.result(&stop)); // the last step, after all the sound is fed

        QString midi = file(QStringLiteral("stop.mid"), midiFormat1(2));
        QCOMPARE(int(measureFileTempo(midi.toStdString(), stop).kind),
                 int(FileTempo::Kind::NoSteadyBeat));
    }

    void noSteadyBeat_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("silence") << "silence";
        QTest::newRow("a steady tone") << "tone";
        QTest::newRow("noise") << "noise";
        QTest::newRow("not a file") << "missing";
        QTest::newRow("not sound") << "text";
    }
    void noSteadyBeat()
    {
        QFETCH(QString, kind);
        QString path = dir.filePath(kind);
        if (kind == "silence")
            write(path, wav({Tone{44100, 1, 20, 0}}));
        else if (kind == "tone")
            write(path, wav({Tone{44100, 1, 20, 440}}));
        else if (kind == "noise")
            writeNoise(path, 44100, 20);
        else if (kind == "text")
            write(path, "no sound in here\n");
        std::atomic<bool> stop{false};
        FileTempo tempo = measureFileTempo(path.toStdString(), stop);
        QCOMPARE(int(tempo.kind), int(FileTempo::Kind::NoSteadyBeat));
    }

    // The candidates the clip-wide salience names beside the tracker's pulse
    // are the pulse's period or its multiples first, then dotted relatives,
    // never a period off by no simple ratio (x1.17, as a tracker may lock
    // on); silence names none.
    void salienceCandidates_data()
    {
        QTest::addColumn<double>("period"); // frames; 0: silence
        QTest::newRow("every 30 frames") << 30.0;
        QTest::newRow("every 23.5 frames") << 23.5;
        QTest::newRow("every 41.3 frames, accented every 4th") << 41.3;
        QTest::newRow("silence") << 0.0;
    }
    void salienceCandidates()
    {
        QFETCH(double, period);
        std::vector<float> strength(3000, 0.0f);
        for (int k = 0; period > 0 && k * period < double(strength.size()); ++k)
            strength[size_t(std::lround(k * period))] = (k % 4 == 0 && period > 40) ? 2.0f : 1.0f;
        const double shortest = 15, longest = 100;
        std::vector<double> r = OnsetPeriods::autocorrelation(
            strength, 0, strength.size(), PeriodSalience::reach(longest) + 4, nullptr);
        const PeriodSalience salience({&r});
        const std::vector<double> peaks = salience.peaks(shortest, longest, 5);
        if (period == 0) {
            QVERIFY(peaks.empty());
            QCOMPARE(salience.at(30), 0.0);
            return;
        }
        // The strongest at a whole multiple, the weaker at least at a
        // multiple of a half or a third of the period (x3/2, x4/3).
        auto nearMultiple = [](double peak, double step) {
            double multiple = std::round(peak / step);
            return multiple >= 1 && std::abs(peak / (multiple * step) - 1) < 0.03;
        };
        QVERIFY(!peaks.empty());
        QVERIFY2(nearMultiple(peaks.front(), period), qPrintable(QString::number(peaks.front())));
        for (double peak : peaks)
            QVERIFY2(nearMultiple(peak, period / 2) || nearMultiple(peak, period / 3),
                     qPrintable(QString::number(peak)));
        QVERIFY(salience.at(period) > 2 * salience.at(1.17 * period));
    }

    // Through the sound module's own entry point, as the program loads it.
    void measuredOnItsOwnThread()
    {
        BackgroundFileTempo service([] {
            // Never unloaded, as in the program: the last measurement below is
            // still running when the test ends.
            static AudioModule* module = new AudioModule({REAL_MODULE});
            return module->function<MeasureFileTempo>("tempivo_measure_file_tempo");
        });
        QVERIFY(!service.current());
        QString beats = dir.filePath(QStringLiteral("long.wav"));
        writeBeats(beats, 100, 44100, 2, 60);
        QString midi = file(QStringLiteral("song.mid"), midiFormat1(2));

        // A new file drops the measurement under way.
        service.measure(beats.toStdString());
        service.measure(midi.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(
            service.current() && service.current()->kind != FileTempo::Kind::Measuring, kWait);
        QCOMPARE(int(service.current()->kind), int(FileTempo::Kind::Written));
        QCOMPARE(service.current()->bpm, 120.0);

        service.measure(beats.toStdString());
        QCOMPARE(int(service.current()->kind), int(FileTempo::Kind::Measuring));
        QTRY_VERIFY_WITH_TIMEOUT(service.current()->kind != FileTempo::Kind::Measuring, kWait);
        QCOMPARE(int(service.current()->kind), int(FileTempo::Kind::Detected));
        QVERIFY(std::abs(service.current()->bpm - 100) < 2);

        service.measure(beats.toStdString());
        service.clear();
        QVERIFY(!service.current());

        service.measure(dir.filePath(QStringLiteral("missing")).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(
            service.current() && service.current()->kind == FileTempo::Kind::NoSteadyBeat, kWait);
        service.measure(beats.toStdString()); // still running when the service goes
    }

    // The analysis opens the file that Play opens, at the same time. libsndfile
    // gives the reason for a failed open in one process-wide code, which a
    // failure on the other thread overwrites unless both hold one lock.
    void failedOpensOnTwoThreadsKeepTheirReasons()
    {
        QByteArray strange("RIFF");
        put32(strange, 36);
        strange.append("WAVEfmt ");
        for (uint32_t field : {16u, 0x00011234u, 44100u, 88200u, 0x00100002u})
            put32(strange, field); // format 0x1234, one channel, 16 bits
        strange.append("data");
        put32(strange, 0);
        const std::string paths[] = {
            file(QStringLiteral("text.wav"), QByteArray(64, 'x')).toStdString(),
            file(QStringLiteral("strange.wav"), strange).toStdString()};
        const std::string reasons[] = {
            "Not a sound file this program can play: " + paths[0],
            "The sound file is damaged or in a form this program cannot play: " + paths[1]};
        int wrong[2] = {0, 0};
        auto open = [&](int which) {
            for (int i = 0; i < 3000; ++i) {
                try {
                    MediaFile media(paths[which]);
                    SoundFile sound(media);
                    ++wrong[which];
                } catch (const EMCIDeviceError& e) {
                    wrong[which] += e.message() != reasons[which];
                }
            }
        };
        std::thread other(open, 1);
        open(0);
        other.join();
        QCOMPARE(wrong[0], 0);
        QCOMPARE(wrong[1], 0);
    }

    // The window's thread never waits for a measurement: a new file, clear()
    // and the end of the run tell the one under way to stop and go on at once,
    // while it is still running; what it comes to later is not shown. The
    // module is looked up, and the file opened, before the thread lowers its
    // priority.
    void neverWaitsForAMeasurement()
    {
        // The stop requests reach a measuring thread that may run at nice 19
        // on a busy machine.
        auto seesStop = [](const std::string& path) {
            return QTest::qWaitFor([&] { return Gate::run(path).stopSeen; }, kWait);
        };
        {
            BackgroundFileTempo service(Gate::lookUp);
            service.measure("slow-1");
            QTRY_VERIFY_WITH_TIMEOUT(Gate::started("slow-1"), kWait);
            QCOMPARE(Gate::run("slow-1").niceAtLookup, 0);
            QCOMPARE(Gate::run("slow-1").niceAfterOpen, 19);

            service.measure("quick-2");
            QVERIFY2(!Gate::run("slow-1").returned, "a new file waited for the old measurement");
            QVERIFY(seesStop("slow-1"));
            QTRY_VERIFY_WITH_TIMEOUT(service.current()->kind != FileTempo::Kind::Measuring, kWait);
            QCOMPARE(service.current()->bpm, 100.0);
            // What the old measurement comes to afterwards is not shown.
            Gate::release("slow-1");
            QTRY_VERIFY_WITH_TIMEOUT(Gate::run("slow-1").returned, kWait);
            QCOMPARE(service.current()->bpm, 100.0);

            service.measure("slow-3");
            QTRY_VERIFY_WITH_TIMEOUT(Gate::started("slow-3"), kWait);
            service.clear();
            QVERIFY(!service.current());
            QVERIFY2(!Gate::run("slow-3").returned, "clear() waited for the measurement");
            QVERIFY(seesStop("slow-3"));

            service.measure("slow-4");
            QTRY_VERIFY_WITH_TIMEOUT(Gate::started("slow-4"), kWait);
        }
        QVERIFY2(!Gate::run("slow-4").returned, "the end of the run waited for the measurement");
        QVERIFY(seesStop("slow-4"));
        Gate::release("slow-3");
        Gate::release("slow-4");
        QTRY_VERIFY_WITH_TIMEOUT(Gate::allReturned(), kWait);
    }

    // At quit every measuring thread is joined, or the owner is told that one
    // still runs, after a bounded wait.
    void endAllJoinsOrTells()
    {
        BackgroundFileTempo service(Gate::lookUp);
        service.measure("quick-5");
        QTRY_VERIFY_WITH_TIMEOUT(service.current()->kind != FileTempo::Kind::Measuring, kWait);
        service.measure("slow-6");
        QTRY_VERIFY_WITH_TIMEOUT(Gate::started("slow-6"), kWait);
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(!service.endAll(), "a measurement still running was taken for ended");
        QVERIFY(waited.elapsed() < 1000);
        QVERIFY(Gate::run("quick-5").returned);
        Gate::release("slow-6");
        QTRY_VERIFY_WITH_TIMEOUT(Gate::run("slow-6").returned, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(service.endAll(), kWait);
    }

    void withoutTheSoundModule()
    {
        BackgroundFileTempo service(
            []() -> MeasureFileTempo { throw EMCIDeviceError("no module"); });
        service.measure(dir.filePath(QStringLiteral("song.mid")).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(
            service.current() && service.current()->kind == FileTempo::Kind::NoSteadyBeat, kWait);
    }
};

QTEST_GUILESS_MAIN(TestFileTempo)
#include "tst_filetempo.moc"
