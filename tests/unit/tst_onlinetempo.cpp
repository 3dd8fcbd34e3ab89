// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/OnlineTempo.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr unsigned Rate = 11025;

// A drum loop as music has it: a kick on each beat, a snare on two and four,
// a hi-hat on the eighths, at `bpm` for `seconds`, its first kick at `first`
// seconds. Appended to `sound`.
void drums(std::vector<float>& sound, double bpm, double seconds, double first = 0.1)
{
    std::mt19937 noise(uint32_t(bpm * 10));
    std::uniform_real_distribution<float> white(-1, 1);
    const size_t start = sound.size();
    sound.resize(start + size_t(seconds * Rate), 0.0f);
    const double beat = 60 / bpm;
    auto hit = [&](double at, double hz, double length, float gain, bool noisy) {
        const size_t from = start + size_t(at * Rate);
        for (size_t i = 0; i < size_t(length * Rate) && from + i < sound.size(); ++i) {
            const double t = double(i) / Rate;
            const double tone = noisy ? white(noise) : std::sin(2 * M_PI * hz * t);
            sound[from + i] += gain * float(tone * std::exp(-t / (length / 4)));
        }
    };
    for (int k = 0; first + k * beat < seconds; ++k) {
        const double at = first + k * beat;
        hit(at, 60, 0.15, 0.6f, false);
        if (k % 2 == 1)
            hit(at, 0, 0.1, 0.3f, true);
        hit(at, 0, 0.03, 0.08f, true);
        hit(at + beat / 2, 0, 0.03, 0.08f, true);
    }
}

// The program's own click: a short, loud tick at `bpm` from `first` seconds.
void clicks(std::vector<float>& sound, double bpm, double first)
{
    for (double at = first; at * Rate + 220 < double(sound.size()); at += 60 / bpm)
        for (size_t i = 0; i < 220; ++i)
            sound[size_t(at * Rate) + i] += float(std::sin(2 * M_PI * 1500 * double(i) / Rate) *
                                                  std::exp(-double(i) / Rate / 0.004));
}

// Feeds `sound` in blocks as a capture hands them over, calling `at` with each
// second's reading.
template <class At> void play(OnlineTempo& tempo, const std::vector<float>& sound, At&& at)
{
    constexpr size_t Block = 551; // 50 ms
    for (size_t i = 0; i < sound.size(); i += Block) {
        tempo.feed(sound.data() + i, std::min(Block, sound.size() - i));
        at(tempo.fedSeconds(), tempo.reading());
    }
}

bool within(double bpm, double truth, double part = 0.04)
{
    return std::abs(bpm / truth - 1) <= part;
}
} // namespace

class TestOnlineTempo : public QObject {
    Q_OBJECT
private slots:
    // Heard within 8 s, placed on the kicks, and, when the tempo steps from
    // 124 to 128 (a DJ's pitch fader), following it within 4 s without a
    // reading in between that is neither.
    void followsAStep()
    {
        std::vector<float> sound;
        drums(sound, 124, 12);
        drums(sound, 128, 8, 0.05);
        OnlineTempo tempo(Rate);
        double firstHeard = -1, at128 = -1;
        bool strayed = false;
        play(tempo, sound, [&](double seconds, const OnlineTempo::Reading& reading) {
            if (reading.kind != OnlineTempo::Reading::Kind::Heard)
                return;
            if (firstHeard < 0)
                firstHeard = seconds;
            if (!within(reading.bpm, 124) && !within(reading.bpm, 128))
                strayed = true;
            if (seconds > 12 && at128 < 0 && within(reading.bpm, 128, 0.01))
                at128 = seconds;
            if (seconds < 12 && seconds > 8) {
                // The last beat heard falls on a kick (0.1 s + k beats).
                const double beat = 60.0 / 124;
                const double phase =
                    std::fmod(reading.beatSeconds - 0.1 + beat / 2, beat) - beat / 2;
                QVERIFY2(std::abs(phase) < 0.04, qPrintable(QString::number(phase)));
            }
        });
        QVERIFY(firstHeard > 0 && firstHeard <= 8);
        QVERIFY(!strayed);
        QVERIFY2(at128 > 0 && at128 <= 16, qPrintable(QString::number(at128)));
    }

    // A DJ's crossfade: a piece at 124 fades out over 6 s while one at 140
    // fades in; once the first has ended, the reading settles on 140 within
    // 6 s and stays there, and before the fade it was 124.
    void crossfade()
    {
        std::vector<float> first, second;
        drums(first, 124, 16);
        drums(second, 140, 16, 0.23);
        constexpr double FadeFrom = 10, FadeTo = 16;
        std::vector<float> sound(size_t((FadeFrom + 16) * Rate), 0.0f);
        for (size_t i = 0; i < sound.size(); ++i) {
            const double t = double(i) / Rate;
            const double in = std::clamp((t - FadeFrom) / (FadeTo - FadeFrom), 0.0, 1.0);
            if (i < first.size())
                sound[i] += float(1 - in) * first[i];
            if (t >= FadeFrom)
                sound[i] += float(in) * second[i - size_t(FadeFrom * Rate)];
        }
        OnlineTempo tempo(Rate);
        double wrongAfter = -1;
        bool heardFirst = false;
        play(tempo, sound, [&](double seconds, const OnlineTempo::Reading& reading) {
            const bool heard = reading.kind == OnlineTempo::Reading::Kind::Heard;
            if (seconds > 8 && seconds < FadeFrom)
                heardFirst = heard && within(reading.bpm, 124);
            if (seconds > FadeTo && !(heard && within(reading.bpm, 140)))
                wrongAfter = seconds;
        });
        QVERIFY(heardFirst);
        QVERIFY2(wrongAfter < FadeTo + 6, qPrintable(QString::number(wrongAfter)));
    }

    // Silence between two songs says so, and lets the second be heard on
    // its own, though its tempo is far from the first's.
    void silenceBetweenSongs()
    {
        std::vector<float> sound;
        drums(sound, 150, 10);
        sound.resize(sound.size() + 3 * Rate, 0.0f);
        drums(sound, 96, 8);
        OnlineTempo songs(Rate);
        bool silenceTold = false;
        play(songs, sound, [&](double seconds, const OnlineTempo::Reading& reading) {
            if (seconds > 12 && seconds < 13)
                silenceTold = reading.kind == OnlineTempo::Reading::Kind::NoSteadyBeat;
        });
        QVERIFY(silenceTold);
        QCOMPARE(songs.reading().kind, OnlineTempo::Reading::Kind::Heard);
        QVERIFY2(within(songs.reading().bpm, 96), qPrintable(QString::number(songs.reading().bpm)));
    }

    // Music at 124 under the program's own louder click at 100: told where
    // the clicks are (15 ms off, as the speaker's time may be), the music's
    // tempo is heard, not the click's.
    void ownClickLeftOut()
    {
        std::vector<float> sound;
        drums(sound, 124, 16);
        for (float& sample : sound)
            sample *= 0.2f;
        clicks(sound, 100, 0.33);
        OnlineTempo tempo(Rate);
        tempo.leaveOutClicks(0.345, 0.6);
        play(tempo, sound, [](double seconds, const OnlineTempo::Reading& reading) {
            if (seconds > 8)
                QVERIFY2(reading.kind == OnlineTempo::Reading::Kind::Heard &&
                             within(reading.bpm, 124),
                         qPrintable(QString::number(reading.bpm)));
        });
    }
};

QTEST_APPLESS_MAIN(TestOnlineTempo)
#include "tst_onlinetempo.moc"
