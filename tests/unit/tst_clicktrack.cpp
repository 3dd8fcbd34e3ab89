// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ClickTrack.h"
#include "audio/SpeakerClock.h"

#include <QTest>
#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr int Rate = 48000;
constexpr double NominalNsPerFrame = 1e9 / Rate;
constexpr int64_t Origin = int64_t(5000) * 1000000000; // the monotonic clock at frame 0

// A sound card whose clock runs `ppm` fast against the system's, asked for
// `block` frames at a time; every 100 ms it reports, with `jitterNs` of noise,
// when a frame is heard.
struct SimulatedOutput {
    double ppm = 0;
    double jitterNs = 0;
    int64_t block = 240;
    std::mt19937 noise{7};
    SpeakerClock clock{Rate};
    int64_t frame = 0;

    double trueTimeOf(double f) const
    {
        return double(Origin) + f * NominalNsPerFrame / (1 + ppm * 1e-6);
    }
    int64_t reported = -Rate;
    void observe()
    {
        if (frame - reported < Rate / 10)
            return;
        reported = frame;
        std::uniform_real_distribution<double> offset(-jitterNs, jitterNs);
        clock.observe(frame, int64_t(trueTimeOf(double(frame)) + offset(noise)));
    }
};

// Onsets are where the waveform's first sample (its peak) appears.
std::vector<int64_t> onsets(const std::vector<float>& out, int64_t firstFrame, float peak)
{
    std::vector<int64_t> found;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == peak)
            found.push_back(firstFrame + int64_t(i));
    return found;
}
// A second of a queued stream on a clock that keeps true time, rendered 240
// frames at a time; a range rendered again is cleared first, as the output does.
struct Queue {
    SpeakerClock clock{Rate};
    std::vector<float> tape = std::vector<float>(size_t(Rate), 0.0f);
    Queue()
    {
        clock.observe(0, Origin);
        clock.observe(4800, Origin + 100000000);
    }
    void render(ClickTrack& track, int64_t from, int64_t to)
    {
        for (int64_t f = from; f < to; f += 240) {
            const int64_t n = std::min<int64_t>(240, to - f);
            std::fill(tape.begin() + f, tape.begin() + f + n, 0.0f);
            track.render(tape.data() + f, size_t(n), f, clock);
        }
    }
};
// The frequency, 200 Hz to 6 kHz in 10 Hz steps, where the wave is strongest.
double strongestHz(const std::vector<float>& wave)
{
    double best = 0, bestHz = 0;
    for (double hz = 200; hz <= 6000; hz += 10) {
        double re = 0, im = 0;
        for (size_t n = 0; n < wave.size(); ++n) {
            const double phase = 2 * M_PI * hz * double(n) / Rate;
            re += wave[n] * std::cos(phase);
            im += wave[n] * std::sin(phase);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            bestHz = hz;
        }
    }
    return bestHz;
}
} // namespace

// Placing the click: the speaker clock's line through noisy timing reports,
// and the click's onsets on the beat's deadlines.
class TestClickTrack : public QObject {
    Q_OBJECT
private slots:
    void waveformIsABrightTickAtMinusSixDb()
    {
        ClickTrack track(Rate);
        const std::vector<float>& wave = track.waveform();
        QCOMPARE(wave.front(), 0.5f);
        float peak = 0;
        for (float s : wave)
            peak = std::max(peak, std::abs(s));
        QCOMPARE(peak, 0.5f);
        QVERIFY(wave.size() <= size_t(Rate / 100)); // a few ms
        QVERIFY(std::abs(wave.back()) < 0.01f);     // and no step at its end
    }

    // Every sound keeps the levels: the accent 4 dB above the beat, a tick
    // between beats 12 dB below it and shorter; each starts at its peak (its
    // onset) and ends in silence, and each has a pitch of its own.
    void soundsKeepTheirLevels()
    {
        ClickTrack track(Rate);
        std::vector<double> pitches;
        for (auto sound : {ClickVoice::Sound::Wood, ClickVoice::Sound::Beep, ClickVoice::Sound::Cowbell}) {
            const std::vector<float>& beat = track.wave(sound, ClickKind::Beat);
            const std::vector<float>& accent = track.wave(sound, ClickKind::Accent);
            const std::vector<float>& tick = track.wave(sound, ClickKind::Subdivision);
            for (const auto* wave : {&beat, &accent, &tick}) {
                float peak = 0;
                for (float s : *wave)
                    peak = std::max(peak, std::abs(s));
                QCOMPARE(peak, wave->front());
                QVERIFY(std::abs(wave->back()) < 0.02f * peak);
                QVERIFY(wave->size() <= size_t(Rate / 10));
            }
            QVERIFY(std::abs(20 * std::log10(accent.front() / beat.front()) - 20 * std::log10(0.8 / 0.5)) < 0.01);
            QVERIFY(std::abs(20 * std::log10(tick.front() / beat.front()) + 12) < 0.01);
            QVERIFY(tick.size() < beat.size());
            const double pitch = strongestHz(beat);
            QVERIFY(std::abs(strongestHz(accent) - 1.5 * pitch) < 30);
            QVERIFY(std::abs(strongestHz(tick) - pitch) < 100); // shorter, so broader
            pitches.push_back(pitch);
        }
        QCOMPARE(track.waveform(), track.wave(ClickVoice::Sound::Wood, ClickKind::Beat));
        // Wood 3 kHz, Beep 1 kHz, Cowbell's partials 540 and 800 Hz.
        QVERIFY(std::abs(pitches[0] - 3000) < 30);
        QVERIFY(std::abs(pitches[1] - 1000) < 30);
        QVERIFY(std::abs(pitches[2] - 540) < 30 || std::abs(pitches[2] - 800) < 30);
    }

    // Ticks between beats on the beats' own sample grid at exact fractions of
    // the beat, softer; the bar's accent still on its first beat; every tick
    // scaled by the volume. Beats of 250 ms from 100 ms, two to a bar.
    void subdivisionsFallOnExactFractions_data()
    {
        QTest::addColumn<int>("sound");
        QTest::addColumn<int>("subdivision");
        QTest::addColumn<double>("volume");
        QTest::newRow("wood, none, full") << 0 << 1 << 1.0;
        QTest::newRow("wood, 2, full") << 0 << 2 << 1.0;
        QTest::newRow("beep, 3, 75 %") << 1 << 3 << 0.75;
        QTest::newRow("cowbell, 4, 25 %") << 2 << 4 << 0.25;
        QTest::newRow("wood, 4, 50 %") << 0 << 4 << 0.5;
    }
    void subdivisionsFallOnExactFractions()
    {
        QFETCH(int, sound);
        QFETCH(int, subdivision);
        QFETCH(double, volume);
        constexpr int64_t Period = 250000000;
        const int64_t firstBeat = Origin + 100000000;
        ClickTrack track(Rate);
        Queue queue;
        const auto voice = ClickVoice{ClickVoice::Sound(sound), volume, subdivision};
        track.setVoice(voice);
        track.setBar(2, firstBeat);
        track.follow(firstBeat, Period, false);
        queue.render(track, 0, 48000);
        // Onsets of each kind, in ticks of the beat from the first beat: the
        // whole tick of the voice's sound at its volume, after silence (a held
        // tone comes back to its peak). Every sound's tick starts at the same
        // peak: only the samples after it tell the sounds apart.
        const auto found = [&](ClickKind kind) {
            QList<double> ticks;
            const std::vector<float>& wave = track.wave(voice.sound, kind);
            const auto sounds = [&](int64_t f) {
                if (f > 0 && queue.tape[size_t(f - 1)] != 0.0f)
                    return false;
                // (as far as the tape goes)
                for (size_t n = 0; n < wave.size() && size_t(f) + n < queue.tape.size(); ++n)
                    if (queue.tape[size_t(f) + n] != wave[n] * float(volume))
                        return false;
                return true;
            };
            for (int64_t f : onsets(queue.tape, 0, wave.front() * float(volume)))
                if (sounds(f))
                    ticks << double(f) / Rate * 1e9;
            return ticks;
        };
        QList<int> accents, beats, between;
        const double tickNs = double(Period) / subdivision;
        const auto check = [&](QList<double> at, QList<int>& into) {
            for (double ns : at) {
                const double k = (ns - double(firstBeat - Origin)) / tickNs;
                // The nearest frame: within half a frame (10.4 µs) of the exact fraction.
                QVERIFY2(std::abs(k - std::round(k)) * tickNs <= 1e9 / Rate / 2 + 1,
                         qPrintable(QString::number(k)));
                into << int(std::round(k));
            }
        };
        check(found(ClickKind::Accent), accents);
        check(found(ClickKind::Beat), beats);
        check(found(ClickKind::Subdivision), between);
        QList<int> wantAccents, wantBeats, wantBetween;
        for (int k = 0; 100 + k * 250 / subdivision < 1000; ++k) // beats at 100, 350, 600, 850 ms
            (k % subdivision != 0 ? wantBetween : k % (2 * subdivision) == 0 ? wantAccents : wantBeats)
                << k;
        QCOMPARE(accents, wantAccents);
        QCOMPARE(beats, wantBeats);
        QCOMPARE(between, wantBetween);
    }

    // Ten simulated minutes with timing reports ±0.3 ms noisy: once settled, the
    // clicks sit on the deadlines to within a fraction of a sample, the same in
    // the last minute as in the first, whatever the card's clock does.
    void clicksStayOnTheDeadlines_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<qint64>("block");
        QTest::newRow("exact clock") << 0.0 << qint64(240);
        QTest::newRow("200 ppm fast") << 200.0 << qint64(240);
        QTest::newRow("200 ppm slow") << -200.0 << qint64(240);
        QTest::newRow("200 ppm fast, 1024-frame requests") << 200.0 << qint64(1024);
    }
    void clicksStayOnTheDeadlines()
    {
        QFETCH(double, ppm);
        QFETCH(qint64, block);
        SimulatedOutput output;
        output.ppm = ppm;
        output.jitterNs = 300000;
        output.block = block;
        ClickTrack track(Rate);
        constexpr int64_t Period = 500000000;
        const int64_t firstBeat = Origin + 2 * Period;
        track.follow(firstBeat, Period, false);

        std::vector<float> buffer(size_t(output.block));
        std::vector<int64_t> heard;
        const auto totalFrames = int64_t((10 * 60 + 0.25) * Rate);
        while (output.frame < totalFrames) {
            output.observe();
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            track.render(buffer.data(), buffer.size(), output.frame, output.clock);
            for (int64_t f : onsets(buffer, output.frame, track.waveform().front()))
                heard.push_back(f);
            output.frame += output.block;
        }
        // Beats at 1 s to 600 s, the last within the final quarter second however
        // the card's clock runs: every beat once, none twice.
        QCOMPARE(heard.size(), size_t(1199));

        // Offset of each click from its deadline, once the loop has settled (30 s).
        double worstFirstMinute = 0, worstLastMinute = 0;
        for (size_t k = 60; k < heard.size(); ++k) {
            const double offset =
                output.trueTimeOf(double(heard[k])) - double(firstBeat + int64_t(k) * Period);
            QVERIFY2(std::abs(offset) < 100000,
                     qPrintable(QStringLiteral("beat %1 off by %2 ns").arg(k).arg(offset)));
            double& worst = k < 180 ? worstFirstMinute : worstLastMinute;
            if (k < 180 || k >= heard.size() - 120)
                worst = std::max(worst, std::abs(offset));
        }
        // No growth: the last minute is no worse than the first settled one (one
        // sample of slack).
        QVERIFY2(
            worstLastMinute <= worstFirstMinute + NominalNsPerFrame,
            qPrintable(QStringLiteral("%1 then %2 ns").arg(worstFirstMinute).arg(worstLastMinute)));
        const double measuredPpm = (NominalNsPerFrame / output.clock.nsPerFrame() - 1) * 1e6;
        QVERIFY2(std::abs(measuredPpm - ppm) < 20, qPrintable(QString::number(measuredPpm)));
    }

    // The beat as the window sets it: a click at once on a start, none on a
    // join, none after a stop; a stop in the middle of a click lets it finish.
    void startJoinAndStop()
    {
        SimulatedOutput output;
        ClickTrack track(Rate);
        std::vector<float> buffer(240);
        auto render = [&] {
            output.observe();
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            track.render(buffer.data(), buffer.size(), output.frame, output.clock);
            const auto found = onsets(buffer, output.frame, track.waveform().front());
            output.frame += 240;
            return found;
        };
        render();
        const auto now = int64_t(output.trueTimeOf(double(output.frame)));
        constexpr int64_t Period = 300000000; // 200 BPM

        track.follow(now + Period, Period, true);
        const int64_t startFrame = output.frame;
        QCOMPARE(render(), std::vector<int64_t>{startFrame}); // at once
        int64_t clicks = 0;
        for (int i = 0; i < 200 * 3; ++i) // 3 s: 10 beats
            clicks += int64_t(render().size());
        QCOMPARE(clicks, 10);

        track.follow(now + Period, Period, false); // joined: the same beat, no extra click
        QVERIFY(render().empty());
        clicks = 0;
        for (int i = 0; i < 200 * 3; ++i)
            clicks += int64_t(render().size());
        QCOMPARE(clicks, 10);

        track.stop();
        for (int i = 0; i < 200 * 3; ++i)
            QVERIFY(render().empty());

        track.follow(now, 0, true); // an event that is not set: one click only
        QCOMPARE(render().size(), size_t(1));
        for (int i = 0; i < 200; ++i)
            QVERIFY(render().empty());
    }

    // With 2 or more beats to the bar, the beat nearest each downbeat (and a
    // click at once, which begins a bar) sounds the accented tick: higher and
    // louder, the same length; with 1 every beat is alike.
    void accentsTheFirstBeatOfEachBar_data()
    {
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<int>("downbeat"); // the index of a beat that begins a bar
        QTest::newRow("1: none") << 1 << 0;
        QTest::newRow("3, from the first beat") << 3 << 0;
        QTest::newRow("4, from the second beat") << 4 << 1;
        QTest::newRow("7, from a beat long before") << 7 << -20;
    }
    void accentsTheFirstBeatOfEachBar()
    {
        QFETCH(int, beatsPerBar);
        QFETCH(int, downbeat);
        ClickTrack track(Rate);
        QVERIFY(track.accentWaveform().front() > track.waveform().front());
        QCOMPARE(track.accentWaveform().size(), track.waveform().size());

        SimulatedOutput output;
        std::vector<float> buffer(240);
        constexpr int64_t Period = 300000000;
        const int64_t firstBeat = Origin + 1000000000;
        track.setBar(beatsPerBar, firstBeat + downbeat * Period + 1000000); // 1 ms off: nearest
        track.follow(firstBeat, Period, false);
        std::vector<int64_t> plain, accented;
        while (output.frame < 4 * Rate) { // beats 0 to 9
            output.observe();
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            track.render(buffer.data(), buffer.size(), output.frame, output.clock);
            for (int64_t f : onsets(buffer, output.frame, track.waveform().front()))
                plain.push_back(f);
            for (int64_t f : onsets(buffer, output.frame, track.accentWaveform().front()))
                accented.push_back(f);
            output.frame += 240;
        }
        std::vector<int64_t> want;
        for (int64_t k = 0; k < 10; ++k)
            if (beatsPerBar > 1 && ((k - downbeat) % beatsPerBar + beatsPerBar) % beatsPerBar == 0)
                want.push_back(k);
        std::vector<int64_t> got;
        for (int64_t f : accented)
            got.push_back(
                std::llround((output.trueTimeOf(double(f)) - double(firstBeat)) / Period));
        QCOMPARE(got, want);
        QCOMPARE(plain.size() + accented.size(), size_t(10));

        track.follow(firstBeat, 0, true); // a click at once begins a bar
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        track.render(buffer.data(), buffer.size(), output.frame, output.clock);
        const std::vector<float>& atOnce =
            beatsPerBar > 1 ? track.accentWaveform() : track.waveform();
        QCOMPARE(buffer.front(), atOnce.front());
    }

    // A new grid published while beats go on (a session's correction, a new
    // tempo) with a beat at the seam of two buffers: moved a little later, the
    // beat already sounded is not sounded again; moved a little earlier, just
    // before the next buffer, it is not lost.
    void aMovedBeatIsNeitherRepeatedNorLost_data()
    {
        QTest::addColumn<qint64>("beatInBufferNs"); // where each beat falls in its 5 ms buffer
        QTest::addColumn<qint64>("publishAt");      // the frame rendered up to when the grid moves
        QTest::addColumn<qint64>("moveNs");
        // Buffers of 240 frames (5 ms); beats every 24000 frames, so always in the same place.
        QTest::newRow("1 ms before a seam, 2 ms later")
            << qint64(4000000) << qint64(144240) << qint64(2000000);
        QTest::newRow("1 ms after a seam, 2 ms earlier")
            << qint64(1000000) << qint64(144000) << qint64(-2000000);
    }
    void aMovedBeatIsNeitherRepeatedNorLost()
    {
        QFETCH(qint64, beatInBufferNs);
        QFETCH(qint64, publishAt);
        QFETCH(qint64, moveNs);
        SimulatedOutput output;
        ClickTrack track(Rate);
        std::vector<float> buffer(240);
        constexpr int64_t Period = 500000000;
        const int64_t firstBeat = Origin + 2000000000 + beatInBufferNs;
        track.follow(firstBeat, Period, false);
        std::vector<int64_t> heard;
        while (output.frame < 5 * Rate - 480) { // beats 0 to 5, the sixth 10 ms ahead
            if (output.frame == publishAt)
                track.follow(firstBeat + moveNs, Period, false);
            output.observe();
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            track.render(buffer.data(), buffer.size(), output.frame, output.clock);
            for (int64_t f : onsets(buffer, output.frame, track.waveform().front()))
                heard.push_back(f);
            output.frame += 240;
        }
        QString frames;
        for (int64_t f : heard)
            frames += QString::number(f) + " ";
        QVERIFY2(heard.size() == 6, qPrintable(frames));
        for (size_t k = 1; k < heard.size(); ++k)
            QVERIFY2(heard[k] - heard[k - 1] > Rate / 4, qPrintable(QString::number(k)));
    }

    // A new beat takes effect in sound already rendered but not yet played:
    // the output renders the queued frames again from the first it can still
    // change. There, the old beat's clicks are gone, one begun just before goes
    // on to its end, and the new beat's clicks fall where a first rendering
    // would have put them; a click at once is the output's own (takeChange).
    void aNewBeatTakesEffectInTheQueue_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("clickNow");
        QTest::addColumn<QList<qint64>>("heard"); // onsets in the whole stream
        // The old beat sounds at 14400, 28800, 43200...; the new one at 30000, 44400...
        // Joined, the new grid's beat at 30000 is the one heard at 28800, moved:
        // it is not sounded twice.
        QTest::newRow("stop") << 0 << false << QList<qint64>{14400, 28800};
        QTest::newRow("join") << 1 << false << QList<qint64>{14400, 28800, 44400};
        QTest::newRow("follow") << 2 << true << QList<qint64>{14400, 28800, 30000, 44400};
    }
    void aNewBeatTakesEffectInTheQueue()
    {
        QFETCH(int, change);
        QFETCH(bool, clickNow);
        QFETCH(QList<qint64>, heard);
        constexpr int64_t Period = 300000000;
        ClickTrack track(Rate);
        Queue queue;
        track.follow(Origin + Period, Period, false);
        queue.render(track, 0, 36000); // queued up to 750 ms
        const std::vector<float> before = queue.tape;

        const int64_t newBeat = Origin + 30000 * 1000000000LL / Rate;
        if (change == 0)
            track.stop();
        else
            track.follow(newBeat, Period, change == 2);
        QVERIFY(track.changed());
        QCOMPARE(track.takeChange().wave != nullptr, clickNow);
        QVERIFY(!track.changed());
        // The old beat's second click began 10 frames before the first frame
        // that can still change; the output's own click at once would sit there.
        const auto from = int64_t(28810 + (clickNow ? track.waveform().size() : 0));
        track.rewind(from);
        queue.render(track, from, 48000);

        QVERIFY(std::equal(before.begin(), before.begin() + 28810 + 230, queue.tape.begin()));
        QCOMPARE(onsets(queue.tape, 0, track.waveform().front()),
                 std::vector<int64_t>(heard.begin(), heard.end()));
    }

    // The same grid published again (Link republishes its beat) while bars
    // are counted: the queue rendered again from any frame sounds as before:
    // a click begun before the frame goes on with its own tick, and the beat
    // after the frame is not taken for one already sounded.
    void aRewindOnTheSameGridSoundsTheSame_data()
    {
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<int>("downbeat"); // the beat that begins a bar
        QTest::addColumn<qint64>("from");  // beats sound at 14400, 28800
        QTest::newRow("within an accented click") << 3 << 0 << qint64(14410);
        QTest::newRow("within a plain click after an accent") << 3 << 1 << qint64(14410);
        QTest::newRow("between clicks") << 3 << 0 << qint64(20000);
        QTest::newRow("between clicks, one to a bar") << 1 << 0 << qint64(20000);
    }
    void aRewindOnTheSameGridSoundsTheSame()
    {
        QFETCH(int, beatsPerBar);
        QFETCH(int, downbeat);
        QFETCH(qint64, from);
        constexpr int64_t Period = 300000000;
        ClickTrack track(Rate);
        Queue queue;
        track.setBar(beatsPerBar, Origin + (1 + downbeat) * Period);
        track.follow(Origin + Period, Period, false);
        queue.render(track, 0, 36000);
        const std::vector<float> before = queue.tape;
        QCOMPARE(onsets(queue.tape, 0, track.accentWaveform().front()).size(),
                 size_t(beatsPerBar > 1 ? 1 : 0));

        track.follow(Origin + Period, Period, false);
        QVERIFY(track.takeChange().wave == nullptr);
        track.rewind(from);
        queue.render(track, from, 36000);
        QVERIFY(queue.tape == before);
    }

    // A stream that stalled (an underrun) reports a jump: the clock starts again
    // from the new reports instead of drifting towards them for seconds; a
    // single report far off is a glitch and changes nothing.
    void aJumpRestartsTheClockAGlitchDoesNot()
    {
        SpeakerClock clock(Rate);
        auto at = [](int64_t frame, int64_t lateMs) {
            return Origin + frame * 1000000000 / Rate + lateMs * 1000000;
        };
        for (int64_t frame = 0; frame <= 48000; frame += 960)
            clock.observe(frame, at(frame, 0));
        clock.observe(48960, at(48960, 35)); // one report 35 ms off
        QCOMPARE(clock.timeOf(49920), double(at(49920, 0)));
        for (int64_t frame = 49920; frame <= 49920 + 2 * 960; frame += 960)
            clock.observe(frame, at(frame, 50)); // heard 50 ms later from now on
        QCOMPARE(clock.timeOf(51840), double(at(51840, 50)));
        QCOMPARE(clock.nsPerFrame(), NominalNsPerFrame);
    }
};

QTEST_APPLESS_MAIN(TestClickTrack)
#include "tst_clicktrack.moc"
