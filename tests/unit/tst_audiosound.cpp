// SPDX-License-Identifier: GPL-3.0-or-later
// The media service on a real sound server: a private PulseAudio with a null
// sink, whose monitor parec records. Skipped when PulseAudio is not installed.

#include "audio/AudioMediaService.h"
#include "platform/shared/Exception.h"
#include "audio/MediaFile.h"
#include "tests/unit/MediaFixtures.h"
#include "audio/ReadAheadSource.h"
#include "tests/unit/PrivatePulse.h"
#include "audio/PulsePlayerOutput.h"
#include "audio/SndfileSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace fixtures;

namespace {

constexpr int kRate = 48000;

// What parec recorded: 16-bit stereo frames, left channel read.
struct Recording {
    QByteArray bytes;
    qsizetype frames() const { return bytes.size() / 4; }
    float left(qsizetype frame) const
    {
        int16_t v;
        memcpy(&v, bytes.constData() + frame * 4, 2);
        return v / 32768.0f;
    }
};

// Where a sound louder than `level` is, from frame `from` on: first and last.
std::pair<qsizetype, qsizetype> span(const Recording& r, qsizetype from, float level)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = from; i < r.frames(); ++i)
        if (std::fabs(r.left(i)) >= level) {
            if (first < 0)
                first = i;
            last = i;
        }
    return {first, last};
}

double rms(const Recording& r, qsizetype from, qsizetype to)
{
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(r.left(i)) * r.left(i);
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// The tone's frequency from the median time between upward zero crossings:
// the gaps a sound server starved of CPU puts in make a few long intervals,
// which leave the median alone, while a tone played at the wrong rate (a
// 44.1 kHz file at 48 kHz: 479 Hz) or with its channels mixed up moves all.
double frequency(const Recording& r, qsizetype from, qsizetype to)
{
    std::vector<double> periods;
    double previous = -1;
    for (qsizetype i = from + 1; i < to; ++i) {
        float a = r.left(i - 1), b = r.left(i);
        if (a < 0 && b >= 0) {
            double at = double(i - 1) + double(a / (a - b));
            if (previous >= 0)
                periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty())
        return 0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return kRate / periods[periods.size() / 2];
}

// How long sound louder than `level` was heard between `from` and `to`, in
// blocks of 5 ms: a gap a starved sound server puts in does not count, a
// block it cuts into counts whole.
constexpr qsizetype kBlock = kRate / 200;
bool loudBlock(const Recording& r, qsizetype block, float level)
{
    for (qsizetype i = block; i < std::min(block + kBlock, r.frames()); ++i)
        if (std::fabs(r.left(i)) >= level)
            return true;
    return false;
}
double heardSeconds(const Recording& r, qsizetype from, qsizetype to, float level)
{
    qsizetype blocks = 0;
    for (qsizetype b = from; b < to; b += kBlock)
        blocks += loudBlock(r, b, level);
    return double(blocks * kBlock) / kRate;
}

// The RMS of the blocks with sound in them, for the tone's level.
double heardRms(const Recording& r, qsizetype from, qsizetype to, float level)
{
    double sum = 0;
    qsizetype frames = 0;
    for (qsizetype b = from; b + kBlock <= to; b += kBlock)
        if (loudBlock(r, b, level))
            for (qsizetype i = b; i < b + kBlock; ++i, ++frames)
                sum += double(r.left(i)) * r.left(i);
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

// The longest run of frames quieter than `level` between `from` and `to`.
qsizetype longestQuiet(const Recording& r, qsizetype from, qsizetype to, float level)
{
    qsizetype longest = 0, run = 0;
    for (qsizetype i = from; i < to; ++i) {
        run = std::fabs(r.left(i)) < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A disk that stalls: the first read after every 0.3 s of sound waits 200 ms.
class StallingSource final : public AudioSource {
public:
    explicit StallingSource(std::unique_ptr<AudioSource> decoder) : decoder_(std::move(decoder)) {}
    int rate() const override { return decoder_->rate(); }
    int channels() const override { return decoder_->channels(); }
    size_t render(float* out, size_t frames) override
    {
        if (sinceStall_ >= size_t(rate()) * 3 / 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sinceStall_ = 0;
            ++stalls_;
        }
        size_t got = decoder_->render(out, frames);
        sinceStall_ += got;
        return got;
    }
    void rewind() override { decoder_->rewind(); }
    int stalls() const { return stalls_; }

private:
    std::unique_ptr<AudioSource> decoder_;
    size_t sinceStall_ = 0;
    std::atomic<int> stalls_{0};
};

} // namespace

class TestAudioSound : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    PrivatePulse server_;
    QProcess recorder_;
    Recording recording_;
    QString socket_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    std::string native(const QString& name) const
    {
        return QFile::encodeName(path(name)).toStdString();
    }

    // Lets parec's output in for `ms` milliseconds.
    void listen(int ms)
    {
        QTest::qWait(ms);
        recording_.bytes += recorder_.readAllStandardOutput();
    }

    // Polls mode() while recording; the seconds until Stopped, or -1.
    double waitForStopped(MediaService& service, double timeout)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout * 1000) {
            if (service.mode() == MediaMode::Stopped)
                return clock.elapsed() / 1000.0;
            listen(5);
        }
        return -1;
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate(); // SIGTERM to this child's own PID
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private slots:
    void initTestCase()
    {
        QString parec = QStandardPaths::findExecutable("parec");
        if (parec.isEmpty())
            QSKIP("parec is not installed: no check on a real sound server");
        QVERIFY(dir_.isValid());
        QString why;
        if (!server_.start(dir_.path(), &why))
            QSKIP(qPrintable(why));
        socket_ = path("native");
        recorder_.start(parec, {"--server=unix:" + socket_, "--latency-msec=20", "-d", "t.monitor",
                                "--format=s16le", "--rate=48000", "--channels=2"});
        QVERIFY2(recorder_.waitForStarted(5000), "parec did not start");
        listen(1000); // the first second of a recording can be lost
    }

    void cleanupTestCase()
    {
        stop(recorder_);
        server_.stop();
    }

    void toneIsHeardToItsEnd()
    {
        QVERIFY(write(path("tone.wav"), wav({Tone{44100, 2, 1.0, 440, 0.5}})));
        AudioMediaService service;
        qsizetype mark = recording_.frames();
        service.open(native("tone.wav"));
        service.play();
        QVERIFY(waitForStopped(service, 10) >= 0.9);
        listen(300);
        auto [first, last] = span(recording_, mark, 0.05f);
        QVERIFY2(first >= 0, "no sound was recorded");
        // All of it: a tail lost in conversion or a Stopped before the end would
        // shorten it, a second play double it. Counted in blocks with sound:
        // a sound server on a busy machine puts gaps in, and even plays a few
        // tens of milliseconds twice (seen here: 3.08 s of a 3 s tone's cycles).
        double heard = heardSeconds(recording_, first, last + 1, 0.05f);
        QVERIFY2(heard > 0.97 && heard < 1.5, qPrintable(QString::number(heard)));
        double hz = frequency(recording_, first, last);
        QVERIFY2(std::fabs(hz - 440) < 5, qPrintable(QString::number(hz)));
        double level = heardRms(recording_, first, last, 0.05f);
        QVERIFY2(std::fabs(level - 0.5 / std::sqrt(2.0)) < 0.05,
                 qPrintable(QString::number(level)));
    }

    // Once playing, a file whose reads stall for 200 ms at a time is heard
    // whole and without a gap: the reader keeps the sound half a second ahead.
    void stallingReadsLeaveNoGap()
    {
        QVERIFY(write(path("stall.wav"), wav({Tone{48000, 2, 3.0, 440, 0.5}})));
        qsizetype mark = recording_.frames();
        int stalls = 0;
        size_t underruns = 0;
        {
            std::unique_ptr<PulsePlayerOutput> output;
            try {
                MediaFile file(native("stall.wav"));
                auto disk = std::make_unique<StallingSource>(std::make_unique<SndfileSource>(file));
                const StallingSource& stalling = *disk;
                auto ring = std::make_unique<ReadAheadSource>(std::move(disk));
                const ReadAheadSource& readAhead = *ring;
                output = std::make_unique<PulsePlayerOutput>(std::move(ring), native("stall.wav"));
                output->open();
                output->play();
                QElapsedTimer clock;
                clock.start();
                while (output->state() != PulsePlayerOutput::State::Ended &&
                       clock.elapsed() < 10000)
                    listen(5);
                stalls = stalling.stalls();
                underruns = readAhead.underruns();
            } catch (const EMCIDeviceError& e) {
                QFAIL(e.what());
            }
            QCOMPARE(output->state(), PulsePlayerOutput::State::Ended);
        }
        listen(300);
        QVERIFY2(stalls >= 5, qPrintable(QString::number(stalls)));
        QCOMPARE(underruns, size_t(0));
        auto [first, last] = span(recording_, mark, 0.05f);
        QVERIFY2(first >= 0, "no sound was recorded");
        // A stall that reached the sound would leave some 200 ms of silence; a
        // sine at 0.5 is below 0.01 for a sample or two at each zero crossing.
        // The server runs at real-time priority, so a busy machine adds no gap
        // of that size.
        double quietMs = 1000.0 * double(longestQuiet(recording_, first, last, 0.01f)) / kRate;
        double seconds = heardSeconds(recording_, first, last + 1, 0.05f);
        QString heard = QString("%1 s heard, at most %2 ms of silence").arg(seconds).arg(quietMs);
        QVERIFY2(quietMs < 150 && seconds > 2.97 && seconds < 3.5, qPrintable(heard));
    }

    void closeSilencesAtOnce()
    {
        QVERIFY(write(path("long.wav"), wav({Tone{48000, 1, 3.0, 440, 0.5}})));
        AudioMediaService service;
        qsizetype mark = recording_.frames();
        service.open(native("long.wav"));
        service.play();
        listen(500);
        QCOMPARE(service.mode(), MediaMode::Playing);
        QVERIFY(service.close());
        // What reached the recording by the close, and what was on its way to
        // it (parec's 20 ms, late on a busy machine).
        recording_.bytes += recorder_.readAllStandardOutput();
        const qsizetype atClose = recording_.frames();
        listen(1200);
        auto [first, last] = span(recording_, mark, 0.05f);
        QVERIFY2(first >= 0, "no sound was recorded");
        // The stream's queue (a quarter second) is dropped, not played out.
        const double afterMs = 1000.0 * double(last - atClose) / kRate;
        QVERIFY2(afterMs < 80, qPrintable(QString("heard %1 ms after the close").arg(afterMs)));
        QVERIFY2(double(last - first) / kRate > 0.1, qPrintable(QString::number(last - first)));
        QVERIFY(rms(recording_, recording_.frames() - kRate / 2, recording_.frames()) < 1e-4);
    }

    // A float file of nothing but NaN (a broken encoder's) is heard as
    // silence, not as a full-scale blast.
    void anAllNaNFileIsSilent()
    {
        std::vector<float> nan(size_t(kRate) * 2, std::numeric_limits<float>::quiet_NaN());
        QVERIFY(write(path("nan.wav"), floatWav(kRate, 1, nan)));
        AudioMediaService service;
        qsizetype mark = recording_.frames();
        service.open(native("nan.wav"));
        service.play();
        QVERIFY(waitForStopped(service, 10) >= 1.9);
        listen(300);
        float peak = 0;
        for (qsizetype i = mark; i < recording_.frames(); ++i)
            peak = std::max(peak, std::fabs(recording_.left(i)));
        QVERIFY2(peak < 0.001f, qPrintable(QString("peak %1 dBFS").arg(20 * std::log10(peak))));
    }

    void midiIsHeard()
    {
        QVERIFY(write(path("song.mid"), midiFormat1(0.5)));
        AudioMediaService service;
        qsizetype mark = recording_.frames();
        service.open(native("song.mid"));
        service.play();
        QVERIFY(waitForStopped(service, 10) >= 0.45);
        listen(300);
        auto [first, last] = span(recording_, mark, 0.01f);
        QVERIFY2(first >= 0, "no sound was recorded");
        QVERIFY2(double(last - first) / kRate >= 0.45, qPrintable(QString::number(last - first)));
        QVERIFY(rms(recording_, first, first + kRate / 4) > 0.01);
        // Reported Stopped only after the last sound: nothing after it now.
        QVERIFY(rms(recording_, recording_.frames() - kRate / 4, recording_.frames()) < 1e-4);
    }
};

QTEST_GUILESS_MAIN(TestAudioSound)
#include "tst_audiosound.moc"
