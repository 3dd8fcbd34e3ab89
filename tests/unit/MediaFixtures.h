// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Media files made by the tests themselves: WAV and MIDI written byte by byte,
// other encodings through sox.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fixtures {

inline void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
inline void put32(QByteArray& b, uint32_t v)
{
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}
inline void putBE16(QByteArray& b, uint16_t v)
{
    b.append(char(v >> 8)).append(char(v & 0xFF));
}
inline void putBE32(QByteArray& b, uint32_t v)
{
    putBE16(b, uint16_t(v >> 16));
    putBE16(b, uint16_t(v & 0xFFFF));
}

struct Tone {
    int rate = 48000;
    int channels = 1;
    double seconds = 0.3;
    double hz = 440;
    double amplitude = 0.5;
};

// 16-bit PCM samples of a sine tone.
inline QByteArray pcm16(const Tone& t)
{
    QByteArray data;
    int frames = int(std::lround(t.seconds * t.rate));
    for (int i = 0; i < frames; ++i) {
        auto v = int16_t(std::lround(32767 * t.amplitude * std::sin(2 * M_PI * t.hz * i / t.rate)));
        for (int c = 0; c < t.channels; ++c)
            put16(data, uint16_t(v));
    }
    return data;
}

// A 16-bit PCM WAV. `dataSize` and `riffSize` override what the header
// states, for files whose header lies; `extensible` writes the
// WAVE_FORMAT_EXTENSIBLE form of the format chunk.
struct Wav {
    Tone tone;
    bool extensible = false;
    int64_t dataSize = -1;
    int64_t riffSize = -1;
};

inline QByteArray wav(const Wav& w)
{
    QByteArray data = pcm16(w.tone);
    QByteArray fmt;
    int blockAlign = 2 * w.tone.channels;
    put16(fmt, w.extensible ? 0xFFFE : 1);
    put16(fmt, uint16_t(w.tone.channels));
    put32(fmt, uint32_t(w.tone.rate));
    put32(fmt, uint32_t(w.tone.rate * blockAlign));
    put16(fmt, uint16_t(blockAlign));
    put16(fmt, 16);
    if (w.extensible) {
        put16(fmt, 22);
        put16(fmt, 16);                               // valid bits
        put32(fmt, w.tone.channels == 2 ? 0x3 : 0x4); // channel mask
        put32(fmt, 1);                                // KSDATAFORMAT_SUBTYPE_PCM
        fmt.append(QByteArray::fromHex("00001000800000aa00389b71"));
    }
    QByteArray out("RIFF");
    uint32_t riff = uint32_t(4 + 8 + fmt.size() + 8 + data.size());
    put32(out, w.riffSize >= 0 ? uint32_t(w.riffSize) : riff);
    out.append("WAVEfmt ");
    put32(out, uint32_t(fmt.size()));
    out.append(fmt);
    out.append("data");
    put32(out, w.dataSize >= 0 ? uint32_t(w.dataSize) : uint32_t(data.size()));
    out.append(data);
    return out;
}

// Standard MIDI Files, 480 ticks per quarter note at 120 BPM (1 s = 960 ticks).
// A 32-bit float WAV of these interleaved samples, which may be anything a
// damaged file holds.
inline QByteArray floatWav(int rate, int channels, const std::vector<float>& samples)
{
    QByteArray fmt;
    put16(fmt, 3); // WAVE_FORMAT_IEEE_FLOAT
    put16(fmt, uint16_t(channels));
    put32(fmt, uint32_t(rate));
    put32(fmt, uint32_t(rate * 4 * channels));
    put16(fmt, uint16_t(4 * channels));
    put16(fmt, 32);
    QByteArray data(reinterpret_cast<const char*>(samples.data()),
                    qsizetype(samples.size() * sizeof(float)));
    QByteArray out("RIFF");
    put32(out, uint32_t(4 + 8 + fmt.size() + 8 + data.size()));
    out.append("WAVEfmt ");
    put32(out, uint32_t(fmt.size()));
    out.append(fmt);
    out.append("data");
    put32(out, uint32_t(data.size()));
    return out + data;
}

inline QByteArray varlen(uint32_t v)
{
    QByteArray b(1, char(v & 0x7F));
    while (v >>= 7)
        b.prepend(char(0x80 | (v & 0x7F)));
    return b;
}

inline QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray b(id);
    putBE32(b, uint32_t(body.size()));
    return b + body;
}

inline QByteArray midiHeader(int format, int tracks, int division = 480)
{
    QByteArray body;
    putBE16(body, uint16_t(format));
    putBE16(body, uint16_t(tracks));
    putBE16(body, uint16_t(division));
    return chunk("MThd", body);
}

inline QByteArray endOfTrack(uint32_t delta = 0)
{
    return varlen(delta) + QByteArray("\xFF\x2F\x00", 3);
}

inline QByteArray setTempo(uint32_t delta, uint32_t microsPerQuarter)
{
    QByteArray e = varlen(delta) + QByteArray("\xFF\x51\x03", 3);
    e.append(char(microsPerQuarter >> 16))
        .append(char(microsPerQuarter >> 8))
        .append(char(microsPerQuarter));
    return e;
}

// Middle C for `length` ticks, `delta` ticks after the event before.
inline QByteArray note(uint32_t delta, uint32_t length)
{
    return varlen(delta) + QByteArray("\x90\x3C\x64", 3) + varlen(length) +
           QByteArray("\x80\x3C\x00", 3);
}

// A track's events: a note of `seconds` on `channel` with `program`.
inline QByteArray noteEvents(double seconds, int channel = 0, int program = 0, int key = 60)
{
    QByteArray e;
    e += varlen(0) + QByteArray(1, char(0xC0 | channel)) + QByteArray(1, char(program));
    e += varlen(0) + QByteArray(1, char(0x90 | channel)) + QByteArray(1, char(key)) +
         QByteArray(1, char(100));
    e += varlen(uint32_t(std::lround(seconds * 960))) + QByteArray(1, char(0x80 | channel)) +
         QByteArray(1, char(key)) + QByteArray(1, char(0));
    return e;
}

inline QByteArray tempoEvent()
{
    return varlen(0) + QByteArray("\xFF\x51\x03\x07\xA1\x20", 6);
}

// Format 0: one track with everything.
inline QByteArray midiFormat0(double seconds)
{
    return midiHeader(0, 1) + chunk("MTrk", tempoEvent() + noteEvents(seconds) + endOfTrack());
}

// Format 1: a tempo track, a piano track and a drum track.
inline QByteArray midiFormat1(double seconds)
{
    return midiHeader(1, 3) + chunk("MTrk", tempoEvent() + endOfTrack()) +
           chunk("MTrk", noteEvents(seconds) + endOfTrack()) +
           chunk("MTrk", noteEvents(seconds / 2, 9, 0, 38) + endOfTrack());
}

// Chords on `pitched` channels and drums in sixteenths for `seconds`, each on
// a track of its own after the tempo track: a song of many events, which
// FluidSynth reads at its first render and renders afresh at every replay.
inline QByteArray busySong(int seconds, int pitched)
{
    auto event = [](uint32_t delta, std::initializer_list<int> bytes) {
        QByteArray e = varlen(delta);
        for (int b : bytes)
            e.append(char(b));
        return e;
    };
    QList<QByteArray> tracks(pitched + 1);
    for (int step = 0; step < seconds * 8; ++step) {
        int root = 48 + (step / 16 % 4) * 2;
        for (int t = 0; t < pitched; ++t)
            tracks[t] +=
                event(0, {0x90 | t, root + 7 * t, 90}) + event(120, {0x80 | t, root + 7 * t, 0});
        tracks[pitched] += event(0, {0x99, step % 2 ? 42 : 36, 100}) + event(120, {0x89, 36, 0});
    }
    QByteArray song = midiHeader(1, pitched + 2) + chunk("MTrk", tempoEvent() + endOfTrack());
    for (const QByteArray& track : tracks)
        song += chunk("MTrk", track + endOfTrack());
    return song;
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// A sine tone through sox: `format` are sox's output options (e.g. "-e",
// "mu-law"), before the file name. Runs sox directly, never through a shell.
inline bool soxTone(const QString& path, const QStringList& format, double seconds, int rate,
                    int channels)
{
    QStringList args{"-q", "-n", "-r", QString::number(rate), "-c", QString::number(channels)};
    args << format << path << "synth" << QString::number(seconds) << "sine"
         << "440"
         << "vol"
         << "0.5";
    QProcess sox;
    sox.start("sox", args);
    return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit &&
           sox.exitCode() == 0;
}

// Runs an encoder (lame, sox…) directly, never through a shell; true when it
// was found and succeeded.
inline bool runTool(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess tool;
    tool.start(program, args);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

} // namespace fixtures
