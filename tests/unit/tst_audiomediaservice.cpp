// SPDX-License-Identifier: GPL-3.0-or-later
// The real media service on a private PulseAudio's null sink; what leaves
// the player is checked on its feed, without a sound server.

#include "audio/AudioMediaService.h"
#include "audio/FileTempoMeasure.h"
#include "audio/MediaFile.h"
#include "audio/MidiFileCheck.h"
#include "audio/MidiSource.h"
#include "audio/MidiSynth.h"
#include "audio/PlayerFeed.h"
#include "audio/PulsePlayerOutput.h"
#include "audio/ReadAheadSource.h"
#include "audio/SndfileSource.h"
#include "platform/shared/Exception.h"
#include "tests/unit/MediaFixtures.h"
#include "tests/unit/PrivatePulse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace fixtures;

#if defined(__SANITIZE_THREAD__)
// The encodings are made by sox, started through QProcess once the suite has
// threads. ThreadSanitizer stops a process that starts a thread after such a
// fork; the child here only execs sox. Options from TSAN_OPTIONS still apply.
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

namespace {

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Seconds from now until mode() first reports Stopped; -1 after `timeout`.
double secondsToStopped(MediaService& service, double timeout = 10)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout * 1000) {
        if (service.mode() == MediaMode::Stopped)
            return clock.elapsed() / 1000.0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

QString openError(MediaService& service, const QString& path)
{
    try {
        service.open(native(path));
    } catch (const EMCIDeviceError& e) {
        return QString::fromStdString(e.message());
    }
    return "(opened)";
}

// The error of a medium that fails only once it is asked to play (no sound
// output, a SoundFont that does not load): open() returns, and the first
// mode() after the failure throws it. `openMs` gets how long open() took.
QString playError(MediaService& service, const QString& path, double timeout,
                  qint64* openMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QString opened = openError(service, path);
    if (openMs)
        *openMs = clock.elapsed();
    if (opened != "(opened)")
        return opened;
    service.play();
    try {
        while (clock.elapsed() < timeout * 1000) {
            if (service.mode() == MediaMode::Stopped)
                return "(played)";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const EMCIDeviceError& e) {
        return QString::fromStdString(e.message());
    }
    return "(still playing)";
}

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
public:
    void set(const char* name, const QByteArray& value)
    {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->wasSet ? qputenv(it->name, it->value) : qunsetenv(it->name);
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

// A sound server that takes connections and never answers, as a stopped one
// does: a listening socket that nobody reads. Closing it ends every
// connection waiting on it.
class SilentServer {
public:
    explicit SilentServer(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray name = QFile::encodeName(path);
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentServer() { ::close(fd_); }
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// What the player's feed hands the sound output for `source` (read ahead, as
// the player reads it), to the medium's end.
QList<float> fed(std::unique_ptr<AudioSource> decoder)
{
    ReadAheadSource source(std::move(decoder));
    QElapsedTimer clock;
    clock.start();
    while (!source.ready() && clock.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PlayerFeed feed(source);
    const size_t channels = size_t(source.channels());
    std::vector<float> block(1024 * channels);
    QList<float> out;
    while (!feed.ended()) {
        size_t made = feed.fill(block.data(), 1024);
        out.append(QList<float>(block.begin(), block.begin() + qsizetype(made * channels)));
        if (made == 1024 && feed.taken() % (16 * 1024) == 0) // the reader keeps ahead
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

// First and last frame whose left channel reaches `level`; {-1, -1} if none.
std::pair<qsizetype, qsizetype> soundSpan(const QList<float>& stereo, float level)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i + 1 < stereo.size(); i += 2)
        if (std::fabs(stereo[i]) >= level) {
            if (first < 0)
                first = i / 2;
            last = i / 2;
        }
    return {first, last};
}

// Renders `frames` of silence, as a long day of songs would: without reverb
// and chorus a synthesizer with no voice renders some 250 million frames a
// second.
void renderSilence(fluid_synth_t* synth, uint64_t frames)
{
    fluid_synth_reverb_on(synth, -1, 0);
    fluid_synth_chorus_on(synth, -1, 0);
    std::vector<float> block(2 * 8192);
    for (uint64_t done = 0; done < frames;) {
        int n = int(std::min<uint64_t>(8192, frames - done));
        fluid_synth_write_float(synth, n, block.data(), 0, 2, block.data(), 1, 2);
        done += uint64_t(n);
    }
}

// Renders `source` to its end (at most `limit` seconds); the second of its last
// sound louder than `level`, or -1.
double lastSoundSecond(AudioSource& source, double limit, float level = 0.01f)
{
    std::vector<float> block(2 * 256);
    int64_t frame = 0, last = -1;
    while (frame < int64_t(limit * MidiSynth::kRate)) {
        size_t got = source.render(block.data(), 256);
        for (size_t i = 0; i < got * 2; ++i)
            if (std::fabs(block[i]) >= level)
                last = frame + int64_t(i / 2);
        frame += int64_t(got);
        if (got < 256)
            break;
    }
    return last < 0 ? -1 : double(last) / MidiSynth::kRate;
}

} // namespace

class TestAudioMediaService : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QTemporaryDir serverDir_;
    PrivatePulse server_;
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Opens and plays `file`, and checks that it reports Playing until about
    // `seconds` have passed, then Stopped.
    void playsFor(const QString& file, double seconds, double atMost)
    {
        AudioMediaService service;
        try {
            service.open(native(file));
        } catch (const EMCIDeviceError& e) {
            QFAIL(e.what());
        }
        QCOMPARE(service.mode(), MediaMode::NotReady);
        if (file.endsWith(".mid")) {
            // The SoundFont's first load delays the first play's sound, on
            // the read-ahead thread: the replay is timed.
            service.play();
            QVERIFY(secondsToStopped(service, 30) >= 0);
        }
        service.play();
        QCOMPARE(service.mode(), MediaMode::Playing);
        double took = secondsToStopped(service);
        QVERIFY2(took >= 0, "never reported Stopped");
        QVERIFY2(took >= 0.85 * seconds, qPrintable(QString("Stopped after %1 s").arg(took)));
        QVERIFY2(took <= atMost, qPrintable(QString("Stopped only after %1 s").arg(took)));
        QVERIFY(service.isOpen());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(serverDir_.isValid());
        QString why;
        if (!server_.start(serverDir_.path(), &why))
            QSKIP(qPrintable(why));
        // Readable by an unprivileged user, for the permission row.
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
    }

    void playsEachWavEncoding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("sox"); // empty: bytes written here
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        const QByteArray none;
        auto row = [&](const char* tag, const QString& name, QStringList sox, int rate,
                       int channels) {
            QTest::newRow(tag) << name << sox << none << rate << channels << 0.3;
        };
        row("PCM 8-bit", "u8.wav", {"-e", "unsigned-integer", "-b", "8"}, 11025, 1);
        row("PCM 24-bit", "s24.wav", {"-e", "signed-integer", "-b", "24"}, 48000, 2);
        row("PCM 32-bit", "s32.wav", {"-e", "signed-integer", "-b", "32"}, 96000, 1);
        row("float 32-bit", "f32.wav", {"-e", "floating-point", "-b", "32"}, 44100, 2);
        row("float 64-bit", "f64.wav", {"-e", "floating-point", "-b", "64"}, 32000, 1);
        row("mu-law", "ulaw.wav", {"-e", "mu-law"}, 8000, 1);
        row("A-law", "alaw.wav", {"-e", "a-law"}, 8000, 2);
        row("IMA ADPCM", "ima.wav", {"-e", "ima-adpcm"}, 22050, 1);
        row("MS ADPCM", "ms.wav", {"-e", "ms-adpcm"}, 44100, 2);
        row("GSM 6.10", "gsm.wav", {"-e", "gsm-full-rate"}, 8000, 1);
        row("FLAC", "tone.flac", {}, 44100, 2);
        row("AIFF", "tone.aiff", {}, 44100, 1);
        row("Ogg Vorbis", "tone.ogg", {}, 44100, 2);
        row("three channels", "three.wav", {"-e", "signed-integer", "-b", "16"}, 44100, 3);
        row("5.1 surround", "surround.wav", {"-e", "signed-integer", "-b", "16"}, 48000, 6);
        row("7.1 surround", "eight.wav", {"-e", "signed-integer", "-b", "16"}, 48000, 8);
        // Rows whose bytes are written here.
        Tone stereo{44100, 2, 0.3};
        QTest::newRow("PCM 16-bit") << "s16.wav" << QStringList{} << wav({stereo}) << 0 << 0 << 0.3;
        QTest::newRow("extensible")
            << "ext.wav" << QStringList{} << wav({stereo, true}) << 0 << 0 << 0.3;
        QTest::newRow("sizes 0xFFFFFFFF")
            << "lying.wav" << QStringList{} << wav({stereo, false, 0xFFFFFFFF, 0xFFFFFFFF}) << 0
            << 0 << 0.3;
        QByteArray longer = wav({Tone{44100, 2, 0.6}});
        QTest::newRow("cut after 0.3 s of 0.6")
            << "cut.wav" << QStringList{} << longer.left(44 + 44100 * 4 * 3 / 10) << 0 << 0 << 0.3;
    }

    void playsEachWavEncoding()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, sox);
        QFETCH(QByteArray, bytes);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        if (bytes.isNull()) {
            if (!haveSox())
                QSKIP("sox is not installed: it makes this fixture");
            QVERIFY(soxTone(path(name), sox, seconds, rate, channels));
        } else {
            QVERIFY(write(path(name), bytes));
        }
        playsFor(path(name), seconds, seconds + 3);
    }

    void playsMidi_data()
    {
        QTest::addColumn<QByteArray>("song");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("atMost");
        // A piano note's release rings on for a moment after its note-off.
        QTest::newRow("format 0") << midiFormat0(0.3) << 0.3 << 3.0;
        QTest::newRow("format 1, three tracks") << midiFormat1(0.3) << 0.3 << 3.0;
        QByteArray held = noteEvents(0.3);
        held.chop(5); // no note-off: the organ below would sound for ever
        held[2] = char(19);
        QTest::newRow("a note never released")
            << midiHeader(0, 1) + chunk("MTrk", held + endOfTrack(288)) << 0.3 << 4.0;
    }

    void playsMidi()
    {
        QFETCH(QByteArray, song);
        QFETCH(double, seconds);
        QFETCH(double, atMost);
        QVERIFY(write(path("song.mid"), song));
        playsFor(path("song.mid"), seconds, atMost);
    }

    void playsOddNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "a file with spaces.wav";
        QTest::newRow("non-ASCII") << "Tönë 日本語.wav";
        QTest::newRow("newline") << "two\nlines.wav";
        QTest::newRow("leading dash") << "-n.wav";
        QTest::newRow("shell characters") << "$(touch x); 'q' \"q\" `x` *.wav";
    }

    void playsOddNames()
    {
        QFETCH(QString, name);
        QVERIFY(write(path(name), wav({Tone{44100, 1, 0.2}})));
        playsFor(path(name), 0.2, 3.2);
        QVERIFY(!QFile::exists(path("x")));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file (with bytes), dir, fifo, unreadable, none
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // %1: the path
        const QByteArray none;
        QByteArray good = wav({Tone{44100, 1, 0.2}});
        QByteArray unknownCodec = good;
        unknownCodec[20] = char(0x34); // format tag 0x1234
        unknownCodec[21] = char(0x12);
        QByteArray song = midiFormat0(0.3);
        QByteArray noStatus =
            midiHeader(0, 1) + chunk("MTrk", QByteArray("\x00\x3C\x64", 3) + endOfTrack());
        QTest::newRow("missing") << "missing.wav"
                                 << "none" << none << "The file does not exist: %1";
        QTest::newRow("missing folder") << "nofolder/a.wav"
                                        << "none" << none << "The file does not exist: %1";
        QTest::newRow("folder") << "folder.wav"
                                << "dir" << none << "This is a folder, not a sound file: %1";
        QTest::newRow("FIFO") << "fifo.wav"
                              << "fifo" << none
                              << "This is not a regular file (it is a pipe, a device or a "
                                 "socket): %1";
        QTest::newRow("device") << "/dev/null"
                                << "none" << none
                                << "This is not a regular file (it is a pipe, a device or a "
                                   "socket): %1";
        QTest::newRow("empty") << "empty.wav"
                               << "file" << QByteArray("") << "The file is empty: %1";
        QTest::newRow("text named .wav") << "text.wav"
                                         << "file" << QByteArray("Just some words.\n")
                                         << "Not a sound file this program can play: %1";
        QTest::newRow("WAV cut inside its header")
            << "header.wav"
            << "file" << good.left(30)
            << "The sound file is damaged or in a form this program cannot play: %1";
        QTest::newRow("unknown WAV encoding")
            << "codec.wav"
            << "file" << unknownCodec
            << "The sound file is damaged or in a form this program cannot play: %1";
        QTest::newRow("MIDI cut short")
            << "cut.mid"
            << "file" << song.left(song.size() - 5) << "The MIDI file is cut short: %1";
        QTest::newRow("MIDI header alone")
            << "header.mid"
            << "file" << midiHeader(1, 2) << "The MIDI file is cut short: %1";
        QTest::newRow("MIDI without tracks")
            << "none.mid"
            << "file" << midiHeader(0, 0) << "The MIDI file has no tracks: %1";
        QTest::newRow("MIDI event without status")
            << "status.mid"
            << "file" << noStatus
            << "The MIDI file is damaged (an event in it has no status byte): %1";
        QTest::newRow("MIDI in SMPTE time")
            << "smpte.mid"
            << "file" << midiHeader(0, 1, 0xE728) + chunk("MTrk", endOfTrack())
            << "The MIDI file is damaged (it counts time in SMPTE frames, which is not "
               "supported): %1";
        QTest::newRow("unreadable")
            << "secret.wav"
            << "unreadable" << good << "The file cannot be read (permission denied): %1";
        // The output mixes up to eight channels (7.1) down to its own; a count that
        // does not fit a byte once crashed the program or played as noise.
        for (int channels : {9, 256, 257, 1024})
            QTest::addRow("%d channels", channels)
                << QString("channels%1.wav").arg(channels) << "file"
                << wav({Tone{8000, channels, 0.05}})
                << QString("The sound file has %1 channels; the sound output plays at most "
                           "8: %2")
                       .arg(channels)
                       .arg("%1");
    }

    void refusesBadInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QString file = name.startsWith('/') ? name : path(name);
        if (kind == "file" || kind == "unreadable")
            QVERIFY(write(file, bytes));
        if (kind == "dir")
            QVERIFY(QDir().mkpath(file));
        if (kind == "fifo")
            QVERIFY(::mkfifo(native(file).c_str(), 0644) == 0);
        if (kind == "unreadable")
            QVERIFY(QFile::setPermissions(file, {}));

        AudioMediaService service;
        QString error;
        if (kind == "unreadable" && ::geteuid() == 0) {
            // Root reads any file: check as the unprivileged user "nobody". The
            // file-system identity is per thread, and the service opens here.
            ::setfsuid(65534);
            error = openError(service, file);
            ::setfsuid(0);
        } else {
            error = openError(service, file);
        }
        QCOMPARE(error, message.arg(file));
        QVERIFY(!service.isOpen());
        QCOMPARE(service.mode(), MediaMode::NotReady);
    }

    // A file cut short where its format states its length (FLAC, an MP3 whose
    // first frame counts its frames) is damaged: the next look at the mode
    // says so, and so does Open from then on. A whole file plays, and so does
    // a cut one whose length its decoder only guesses (an MP3 with no count,
    // Ogg). The clips are made here by sox and lame, then cut.
    void cutFilesThatStateTheirLength_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("options"); // before the input and output files
        QTest::addColumn<double>("kept");         // of the file's bytes
        QTest::addColumn<bool>("damaged");
        const QStringList cbr{"--quiet", "-b", "160"};
        const QStringList tagged{"--quiet",          "-b",   "160",  "--add-id3v2",
                                 "--pad-id3v2-size", "3000", "--tt", "A title"};
        auto row = [](const char* tag, const char* name, const char* tool, QStringList options,
                      double kept, bool damaged) {
            QTest::newRow(tag) << name << tool << options << kept << damaged;
        };
        row("MP3 whole", "whole.mp3", "lame", cbr, 1.0, false);
        row("MP3 cut in its middle", "half.mp3", "lame", cbr, 0.5, true);
        row("MP3 cut near its end", "most.mp3", "lame", cbr, 0.9, true);
        row("VBR MP3 whole", "vbr.mp3", "lame", {"--quiet", "-V", "2"}, 1.0, false);
        row("VBR MP3 cut", "vbrhalf.mp3", "lame", {"--quiet", "-V", "2"}, 0.5, true);
        row("MP3 after an ID3v2 tag, whole", "tagged.mp3", "lame", tagged, 1.0, false);
        row("MP3 after an ID3v2 tag, cut", "taggedhalf.mp3", "lame", tagged, 0.6, true);
        row("MP3 with no frame count, cut", "nocount.mp3", "lame", {"--quiet", "-t"}, 0.5, false);
        row("FLAC cut", "half.flac", "sox", {}, 0.5, true);
        row("Ogg Vorbis cut", "half.ogg", "sox", {}, 0.5, false);
    }

    void cutFilesThatStateTheirLength()
    {
        QFETCH(QString, name);
        QFETCH(QString, tool);
        QFETCH(QStringList, options);
        QFETCH(double, kept);
        QFETCH(bool, damaged);
        if (!QFile::exists(path("source.wav")) &&
            !(haveSox() && soxTone(path("source.wav"), {}, 2.0, 44100, 2)))
            QSKIP("sox is not installed: it makes this fixture");
        if (!runTool(tool, options << path("source.wav") << path("whole-" + name)))
            QSKIP(qPrintable(tool + " is not installed: it makes this fixture"));
        QFile whole(path("whole-" + name));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QVERIFY(write(path(name), whole.read(qint64(whole.size() * kept))));

        AudioMediaService service;
        const QString message =
            QString("The sound file is damaged or in a form this program cannot play: %1")
                .arg(path(name));
        QCOMPARE(playError(service, path(name), 10), damaged ? message : QString("(played)"));
        if (damaged) { // known now: refused at Open
            AudioMediaService again;
            QCOMPARE(openError(again, path(name)), message);
        }
    }

    // A song over a megabyte is read (a megabyte per call) and checked on the
    // reader thread: the whole of it, so an intact one plays and one cut at
    // its very end is refused by the next look at the mode.
    void songsOverAMegabyteAreReadWhole_data()
    {
        QTest::addColumn<int>("cut"); // bytes taken off the end
        QTest::addColumn<QString>("outcome");
        QTest::newRow("whole") << 0 << "(played)";
        QTest::newRow("cut at its end") << 3 << "The MIDI file is cut short: %1";
    }

    void songsOverAMegabyteAreReadWhole()
    {
        QFETCH(int, cut);
        QFETCH(QString, outcome);
        QByteArray volume("\x00\xB0\x07\x64", 4); // at once, 3 MiB of them
        QByteArray song = midiHeader(0, 1) +
                          chunk("MTrk", tempoEvent() + volume.repeated(3 << 18) +
                                            noteEvents(0.3) + endOfTrack());
        QVERIFY(write(path("large.mid"), song.left(song.size() - cut)));
        AudioMediaService service;
        QCOMPARE(playError(service, path("large.mid"), 30), outcome.arg(path("large.mid")));
    }

    // The file's tempo measurement reads the whole file soon after Play; what
    // it finds cut short, the player refuses from then on.
    void aCutFileMeasuredFirstIsRefusedAtOpen()
    {
        if (!haveSox() || !soxTone(path("measured.wav"), {}, 3.0, 44100, 1))
            QSKIP("sox is not installed: it makes this fixture");
        if (!runTool("lame", {"--quiet", "-b", "128", path("measured.wav"), path("measured.mp3")}))
            QSKIP("lame is not installed: it makes this fixture");
        QFile whole(path("measured.mp3"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QVERIFY(write(path("cut.mp3"), whole.read(whole.size() / 2)));
        std::atomic<bool> stop{false};
        measureFileTempo(native(path("cut.mp3")), stop);
        AudioMediaService service;
        QCOMPARE(openError(service, path("cut.mp3")),
                 "The sound file is damaged or in a form this program cannot play: " +
                     path("cut.mp3"));
    }

    // Files the synthesizer would play as nothing, silently, and the last ones
    // it still plays.
    void midiCheckFollowsTheSynthesizersLimits_data()
    {
        QTest::addColumn<QByteArray>("song");
        QTest::addColumn<QString>("message"); // empty: accepted
        const QByteArray track = chunk("MTrk", tempoEvent() + noteEvents(0.2) + endOfTrack());
        const QByteArray empty = chunk("MTrk", endOfTrack());
        auto tracks = [&](int n) { return midiHeader(1, n) + track + empty.repeated(n - 1); };
        auto stated = [&](uint32_t length) { // one track whose header states `length`
            QByteArray t = track;
            t.replace(4, 4, QByteArray(4, 0));
            for (int i = 0; i < 4; ++i)
                t[4 + i] = char(length >> (24 - 8 * i));
            return t;
        };
        auto tempo = [&](const char* micros) {
            QByteArray e = varlen(0) + QByteArray("\xFF\x51\x03", 3) + QByteArray(micros, 3);
            return midiHeader(0, 1) + chunk("MTrk", e + noteEvents(0.2) + endOfTrack());
        };
        const QString tooLong = "The MIDI file is damaged (a track's stated length is too large)";
        QTest::newRow("127 tracks") << tracks(127) << "";
        QTest::newRow("128 tracks")
            << tracks(128)
            << "The MIDI file has more tracks than the synthesizer plays (at most 127)";
        QTest::newRow("65535 tracks, header alone")
            << midiHeader(1, 65535)
            << "The MIDI file has more tracks than the synthesizer plays (at most 127)";
        QTest::newRow("length 0x7FFFFFE9") << midiHeader(0, 1) + stated(0x7FFFFFE9) << "";
        QTest::newRow("length 0x7FFFFFEA") << midiHeader(0, 1) + stated(0x7FFFFFEA) << tooLong;
        QTest::newRow("length 0x80000000") << midiHeader(0, 1) + stated(0x80000000) << tooLong;
        QTest::newRow("length 0xFFFFFFFF") << midiHeader(0, 1) + stated(0xFFFFFFFF) << tooLong;
        QTest::newRow("second track, length 0x7FFFFFDD")
            << midiHeader(1, 2) + empty + stated(0x7FFFFFDD) << "";
        QTest::newRow("second track, length 0x7FFFFFDE")
            << midiHeader(1, 2) + empty + stated(0x7FFFFFDE) << tooLong;
        QTest::newRow("tempo 0 µs")
            << tempo("\0\0\0") << "The MIDI file is damaged (a tempo in it is zero)";
        QTest::newRow("tempo 1 µs") << tempo("\0\0\1") << "";
    }

    void midiCheckFollowsTheSynthesizersLimits()
    {
        QFETCH(QByteArray, song);
        QFETCH(QString, message);
        QString error;
        try {
            checkMidiFile(std::vector<uint8_t>(song.begin(), song.end()), "x.mid");
        } catch (const EMCIDeviceError& e) {
            error = QString::fromStdString(e.message());
        }
        QCOMPARE(error, message.isEmpty() ? message : message + ": x.mid");
    }

    void soundFontProblems_data()
    {
        QTest::addColumn<QByteArray>("soundFont");
        QTest::addColumn<QByteArray>("bytes"); // null: no such file
        QTest::addColumn<QString>("message");
        QTest::newRow("named but missing")
            << QByteArray("nothing.sf2") << QByteArray()
            << "The SoundFont named in TEMPIVO_SOUNDFONT does not exist or is empty: %1";
        QTest::newRow("not a SoundFont")
            << QByteArray("words.sf2") << QByteArray("RIFF but not a SoundFont at all")
            << "The General MIDI SoundFont could not be loaded: %1";
    }

    void soundFontProblems()
    {
        QFETCH(QByteArray, soundFont);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QString font = path(soundFont);
        if (!bytes.isNull())
            QVERIFY(write(font, bytes));
        QVERIFY(write(path("song.mid"), midiFormat0(0.2)));
        ScopedEnv env;
        env.set("TEMPIVO_SOUNDFONT", QFile::encodeName(font));
        AudioMediaService service;
        QCOMPARE(playError(service, path("song.mid"), 10), message.arg(font));
        QVERIFY(!service.isOpen());
        // WAV files play on without a SoundFont.
        QVERIFY(write(path("tone.wav"), wav({})));
        service.open(native(path("tone.wav")));
        QVERIFY(service.isOpen());
    }

    void noSoundServer()
    {
        QVERIFY(write(path("tone.wav"), wav({})));
        ScopedEnv env;
        env.set("PULSE_SERVER", "unix:/nonexistent/tempivo-test/native");
        AudioMediaService service;
        qint64 openMs = 0;
        QElapsedTimer clock;
        clock.start();
        QString error = playError(service, path("tone.wav"), 10, &openMs);
        QVERIFY2(error.startsWith("No sound output could be opened: "), qPrintable(error));
        QVERIFY2(openMs < 500, qPrintable(QString::number(openMs)));
        // Tried again meanwhile, for a server that is restarting.
        QVERIFY2(clock.elapsed() >= PulsePlayerOutput::kOpenWait.count() - 500,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!service.isOpen());
        QCOMPARE(service.mode(), MediaMode::NotReady);
    }

    // A server that takes the connection and never answers (stopped with
    // SIGSTOP, say) held the open for a minute. Open now returns at once, the
    // play fails with a reason after a bound, and so does the next one while
    // the first still waits.
    void aServerThatDoesNotAnswer()
    {
        QVERIFY(write(path("tone.wav"), wav({})));
        SilentServer server(path("silent"));
        QVERIFY(server.listening());
        ScopedEnv env;
        env.set("PULSE_SERVER", "unix:" + QFile::encodeName(path("silent")));
        AudioMediaService service;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QElapsedTimer clock;
            clock.start();
            qint64 openMs = 0;
            QCOMPARE(playError(service, path("tone.wav"), 15, &openMs),
                     QString("No sound output could be opened: the sound server does not answer"));
            QVERIFY2(openMs < 500, qPrintable(QString::number(openMs)));
            // Bounded at PulsePlayerOutput::kOpenWait; the slack is for a busy machine.
            QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!service.isOpen());
            QCOMPARE(service.mode(), MediaMode::NotReady);
        }
    }

    // The poll's replay closes the medium and opens the same file at once: it
    // plays again from its start, rewound rather than read and checked
    // afresh. Another file, one rewritten since, or an open that comes after
    // the medium was let go, is read afresh.
    void keepsTheClosedMediumForTheNextOpen()
    {
        QVERIFY(write(path("a.wav"), wav({Tone{22050, 1, 0.3}})));
        QVERIFY(write(path("b.wav"), wav({Tone{22050, 2, 0.2}})));
        QVERIFY(write(path("c.wav"), wav({Tone{44100, 1, 0.2}})));
        AudioMediaService service;
        auto playFor = [&](const char* name) {
            try {
                service.open(native(path(name)));
            } catch (const EMCIDeviceError& e) {
                qWarning() << name << e.what();
                return -1.0;
            }
            service.play();
            return secondsToStopped(service);
        };
        QVERIFY(playFor("a.wav") >= 0.25);
        QVERIFY(playFor("a.wav") >= 0.25);
        QCOMPARE(service.mediaOpened(), 1);
        QVERIFY(playFor("b.wav") >= 0.15);
        QCOMPARE(service.mediaOpened(), 2);
        QVERIFY(playFor("c.wav") >= 0.15);
        QVERIFY(playFor("c.wav") >= 0.15);
        QCOMPARE(service.mediaOpened(), 3);
        QVERIFY(write(path("c.wav"), wav({Tone{44100, 1, 0.6}})));
        QVERIFY(playFor("c.wav") >= 0.5);
        QCOMPARE(service.mediaOpened(), 4);

        service.close();
        std::this_thread::sleep_for(AudioMediaService::kKeepClosed +
                                    std::chrono::milliseconds(200));
        QCOMPARE(service.mode(), MediaMode::NotReady);
        QVERIFY(playFor("c.wav") >= 0.5);
        QCOMPARE(service.mediaOpened(), 5);
    }

    void neverStoppedWithNothingOpen()
    {
        AudioMediaService service;
        QCOMPARE(service.mode(), MediaMode::NotReady);
        service.play(); // nothing open: nothing happens
        QCOMPARE(service.mode(), MediaMode::NotReady);
        QVERIFY(write(path("tone.wav"), wav({Tone{48000, 1, 0.1}})));
        service.open(native(path("tone.wav")));
        service.play();
        QVERIFY(secondsToStopped(service) >= 0);
        QVERIFY(service.close());
        QVERIFY(!service.isOpen());
        QCOMPARE(service.mode(), MediaMode::NotReady);
    }

    // A medium that has ended stays open and Stopped; playing it again starts
    // it from its start, and reopening a MIDI file keeps the SoundFont.
    void replaysFromTheStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("WAV") << "again.wav" << wav({Tone{22050, 2, 0.3}});
        QTest::newRow("MIDI") << "again.mid" << midiFormat1(0.3);
    }

    void replaysFromTheStart()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(write(path(name), bytes));
        AudioMediaService service;
        service.open(native(path(name)));
        service.play();
        QVERIFY(secondsToStopped(service) >= 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCOMPARE(service.mode(), MediaMode::Stopped);
        QVERIFY(service.isOpen());

        service.play();
        QCOMPARE(service.mode(), MediaMode::Playing);
        QVERIFY(secondsToStopped(service) >= 0.25);

        int loads = service.soundFontLoads();
        service.open(native(path(name)));
        service.play();
        QVERIFY(secondsToStopped(service) >= 0.25);
        QCOMPARE(service.soundFontLoads(), loads);
        QCOMPARE(loads, name.endsWith(".mid") ? 1 : 0);
        QCOMPARE(service.mediaOpened(), 1);
    }

    // The player's clock counts samples in 32 bits: after 24.9 hours of sound
    // in one run it wraps, and a play across the wrap would lose its timing
    // (here: the note cut off at the wrap). Each play starts a clock of its own.
    void timingSurvivesADayOfSound()
    {
        QByteArray bytes = midiFormat0(1.0);
        std::vector<uint8_t> song(bytes.begin(), bytes.end());
        auto synth = std::make_shared<MidiSynth>();
        try {
            // A day of songs before this one, ending just before the count wraps:
            // the song's one-second note will span the wrap.
            renderSilence(synth->prepare(), (uint64_t(1) << 32) - MidiSynth::kRate * 3 / 10);
            MidiSource next(synth, song);
            double last = lastSoundSecond(next, 5);
            QVERIFY2(last >= 1.0, qPrintable(QString("last sound at %1 s").arg(last)));
        } catch (const EMCIDeviceError& e) {
            QFAIL(e.what());
        }
    }

    void closesWhilePlaying()
    {
        QVERIFY(write(path("long.wav"), wav({Tone{48000, 2, 5.0}})));
        AudioMediaService service;
        service.open(native(path("long.wav")));
        service.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(service.mode(), MediaMode::Playing);
        QVERIFY(service.close());
        QCOMPARE(service.mode(), MediaMode::NotReady);
        // A failed open leaves nothing open either.
        service.open(native(path("long.wav")));
        QCOMPARE(openError(service, path("missing.wav")),
                 QString("The file does not exist: %1").arg(path("missing.wav")));
        QVERIFY(!service.isOpen());
    }

    // A float file may hold anything: NaN and infinities become silence,
    // and nothing leaves beyond full scale (the sound server's resampler
    // comes after this, and only smooths).
    void nothingUnsafeLeaves_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("samples");
        QTest::addColumn<float>("peakAtLeast");
        QTest::addColumn<float>("peakAtMost");
        QTest::newRow("all NaN") << 48000 << "nan" << 0.0f << 0.0f;
        QTest::newRow("a tone with NaN and infinities") << 48000 << "holes" << 0.45f << 0.5f;
        QTest::newRow("a tone at four times full scale") << 48000 << "loud" << 1.0f << 1.0f;
    }

    void nothingUnsafeLeaves()
    {
        QFETCH(int, rate);
        QFETCH(QString, samples);
        QFETCH(float, peakAtLeast);
        QFETCH(float, peakAtMost);
        std::vector<float> stereo(size_t(rate) * 2 * 2);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < stereo.size(); ++i) {
            float tone = float(std::sin(2 * M_PI * 440 * double(i / 2) / rate));
            if (samples == "nan")
                stereo[i] = nan;
            else if (samples == "loud")
                stereo[i] = 4 * tone;
            else
                stereo[i] = i % 97 == 0 ? nan : i % 89 == 0 ? inf : i % 83 == 0 ? -inf : tone / 2;
        }
        QVERIFY(write(path("bad.wav"), floatWav(rate, 2, stereo)));
        MediaFile file(native(path("bad.wav")));
        QList<float> out = fed(std::make_unique<SndfileSource>(file));
        QCOMPARE(out.size(), qsizetype(stereo.size()));
        float peak = 0;
        for (float s : out) {
            QVERIFY(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        QVERIFY2(peak >= peakAtLeast && peak <= peakAtMost, qPrintable(QString::number(peak)));
    }

    // "Repeat without a gap": the end of the file is followed by its start,
    // sample for sample, for as long as looping is on; then the pass under
    // way is the last. Turned on once the reader has read the whole file,
    // the pass under way is followed all the same; the feed tells where
    // each pass starts.
    void loopsSampleForSample_data()
    {
        QTest::addColumn<bool>("lateOn");
        QTest::newRow("on from the start") << false;
        QTest::newRow("on once the file is read") << true;
    }

    void loopsSampleForSample()
    {
        QFETCH(bool, lateOn);
        std::vector<float> click(48000, 0.0f);
        click[0] = 1.0f;
        QVERIFY(write(path("second.wav"), floatWav(48000, 1, click)));
        MediaFile file(native(path("second.wav")));
        ReadAheadSource source(std::make_unique<SndfileSource>(file), !lateOn);
        PlayerFeed feed(source);
        QElapsedTimer clock;
        clock.start();
        while (!source.ready() && clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(source.ready());
        if (lateOn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the reader is at the end
            source.setLooping(true);
        }
        std::vector<float> block(4096);
        std::vector<int64_t> clicks;
        int64_t frame = 0;
        int passesWrong = 0;
        // Some ten times as fast as the sound takes it, which the reader keeps ahead of.
        auto take = [&] {
            size_t got = feed.fill(block.data(), block.size());
            for (size_t i = 0; i < got; ++i)
                if (block[i] > 0.5f)
                    clicks.push_back(frame + int64_t(i));
            frame += int64_t(got);
            if (got > 0 && feed.passStart() != uint64_t(frame - 1) / 48000 * 48000)
                passesWrong++;
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            return got;
        };
        while (frame < 30 * 48000 + 100 && take() > 0) {
        }
        source.setLooping(false);
        while (take() == block.size()) {
        }
        QCOMPARE(source.underruns(), size_t(0));
        QVERIFY2(clicks.size() >= 31, qPrintable(QString::number(clicks.size())));
        for (size_t i = 0; i < clicks.size(); ++i)
            QCOMPARE(clicks[i], int64_t(i) * 48000);
        QCOMPARE(frame % 48000, int64_t(0));
        QCOMPARE(frame, int64_t(clicks.size()) * 48000);
        QCOMPARE(passesWrong, 0);
    }

    // Open and play only ask: the SoundFont's first load (FluidR3 takes
    // from half a second to seconds) and the synthesis of a busy song's
    // first half second, at each replay, are the read-ahead thread's.
    void openAndPlayNeverWaitForTheSound()
    {
        const QByteArray fluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (!QFile::exists(QString::fromUtf8(fluidR3)))
            QSKIP("fluid-soundfont-gm is not installed");
        QVERIFY(write(path("busy.mid"), busySong(2, 2)));
        ScopedEnv env;
        env.set("TEMPIVO_SOUNDFONT", fluidR3);
        AudioMediaService service;
        qint64 longest = 0;
        for (int play = 0; play < 6; ++play) {
            QElapsedTimer clock;
            clock.start();
            if (play > 0)
                service.close();
            service.open(native(path("busy.mid")));
            service.play();
            longest = std::max(longest, clock.elapsed());
            if (play == 0) // the SoundFont is in once the song has played
                QVERIFY(secondsToStopped(service, 30) >= 0);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        QCOMPARE(service.soundFontLoads(), 1);
        // Tens of milliseconds per ask on a loaded machine at most; the
        // SoundFont's load alone takes far longer.
        QVERIFY2(longest < 150, qPrintable(QString("%1 ms").arg(longest)));
    }

    void midiSoundsAndRingsOut()
    {
        QByteArray bytes = midiFormat1(0.5);
        QList<float> out;
        try {
            out = fed(std::make_unique<MidiSource>(
                std::make_shared<MidiSynth>(), std::vector<uint8_t>(bytes.begin(), bytes.end())));
        } catch (const EMCIDeviceError& e) {
            QFAIL(e.what());
        }
        auto [first, last] = soundSpan(out, 0.01f);
        QVERIFY2(first >= 0, "no sound");
        float peak = 0;
        for (float s : out)
            peak = std::max(peak, std::fabs(s));
        // Louder than FluidSynth's default gain gives (0.08 here), not clipped.
        QVERIFY2(peak > 0.15f && peak < 1.0f, qPrintable(QString::number(peak)));
        // The note (0.5 s) and its release were rendered, not cut at the note-off.
        QVERIFY2(double(last - first) / 48000 >= 0.45,
                 qPrintable(QString("%1 %2 %3").arg(first).arg(last).arg(out.size())));
    }
};

QTEST_GUILESS_MAIN(TestAudioMediaService)
#include "tst_audiomediaservice.moc"
