// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/OnlineTempo.h"

#include "audio/OnsetPeriods.h"

#include <algorithm>
#include <cmath>

namespace {
// The first look, once this much sound was heard.
constexpr double kFirstLookSeconds = 3;
// Quieter than this (mean square, about -60 dBFS) is silence; this long of it
// ends a song.
constexpr double kSilence = 1e-6;
constexpr double kSilenceSeconds = 1.5;
// Eight seconds tell the octave of fast music worst: a beat heard faster
// than this is taken at half, the faster named as the second reading. On the
// main part of the real-music corpus (bench/listentempo --offline) it raised
// Acc1 at 8 s from 124 to 130 of 193 clips.
constexpr double kFastestHeard = 200;
// A tempo within this part of the one shown moves it at once.
constexpr double kNear = 0.04;
// Looks in a row without a steady beat before the reading says so.
constexpr int kMissesToTell = 3;
// The last seconds that place the tempo finely, so a tempo that moves is
// followed within them; beats fitted in them.
constexpr double kRecentSeconds = 4;
constexpr int kRecentBeats = 6;
// A fit further than this from the detector's period is of another pulse.
constexpr double kRecentWithin = 0.045;
// What is left out around each of the program's own clicks (its tick and
// the error of its time at the speaker), and how far back the sound put in
// its place comes from. With 15 ms before it, the click at 100 BPM through the
// same sink as music at 124 was heard as the tempo after a few seconds in the
// real program (tests/e2e/test_listen.py): the listener's time of the sound
// errs by more than that.
constexpr double kClickBefore = 0.04;
constexpr double kClickAfter = 0.07;
constexpr double kHeldSeconds = 0.1;
// How much each earlier beat counts in the comb that places the beat, and
// the frames beside each beat's; the part of the strongest place's sum at
// which the beat shown stays. On the first 40 steady pieces of the real-music
// corpus's main part (bench/run-listen --beats, the tracker followed at once),
// these raised the beat F-measure from 0.675 to 0.691 (mean; 17 pieces at 0.85
// or more, from 14); each alone gave a third to a half of it. The strip's
// misses are mostly beats placed on the off-beat of syncopated music and
// tempos heard at another level, not the time of the sound.
constexpr double kCombFade = 0.95;
constexpr double kCombBeside = 0.5;
constexpr double kKeepBeat = 0.85;

bool near(double a, double b)
{
    return a > 0 && b > 0 && std::abs(std::log(a / b)) < std::log1p(kNear);
}
} // namespace

OnlineTempo::OnlineTempo(unsigned sampleRate)
    : rate_(sampleRate), detector_(std::make_unique<TempoDetector>(sampleRate)),
      held_(size_t(kHeldSeconds * sampleRate), 0.0f)
{
}

OnlineTempo::~OnlineTempo() = default;

void OnlineTempo::leaveOutClicks(double firstSeconds, double periodSeconds)
{
    clickFirst_ = firstSeconds;
    clickPeriod_ = periodSeconds > 0.1 ? periodSeconds : 0;
}

bool OnlineTempo::inClick(size_t frame) const
{
    const double since = double(frame) / rate_ - clickFirst_ + kClickBefore;
    const double into = since - std::floor(since / clickPeriod_) * clickPeriod_;
    return into < kClickBefore + kClickAfter;
}

void OnlineTempo::feed(const float* fed, size_t frames)
{
    // The sound before the block, then the block with the clicks left out.
    const size_t held = held_.size();
    sound_.resize(held + frames);
    std::copy(held_.begin(), held_.end(), sound_.begin());
    for (size_t i = 0; i < frames; ++i)
        sound_[held + i] = clickPeriod_ > 0 && inClick(fed_ + i) ? sound_[i] : fed[i];
    std::copy(sound_.end() - long(held), sound_.end(), held_.begin());
    const float* mono = sound_.data() + held;
    double power = 0;
    for (size_t i = 0; i < frames; ++i)
        power += double(mono[i]) * mono[i];
    const bool quiet = frames > 0 && power / double(frames) < kSilence;
    quietFor_ = quiet ? quietFor_ + frames : 0;
    if (quietFor_ >= kSilenceSeconds * rate_) {
        if (soundSince_ > 0)
            restart();
        fed_ += frames;
        detectorFrom_ = fed_;
        reading_ = {Reading::Kind::NoSteadyBeat};
        return;
    }
    detector_->feed(mono, frames);
    fed_ += frames;
    soundSince_ += frames;
    sinceLook_ += frames;
    if (sinceLook_ >= kLookEverySeconds * rate_ && soundSince_ >= kFirstLookSeconds * rate_) {
        sinceLook_ = 0;
        look();
    }
}

// Between songs: the next one is heard on its own.
void OnlineTempo::restart()
{
    detector_ = std::make_unique<TempoDetector>(rate_);
    soundSince_ = 0;
    sinceLook_ = 0;
    candidateBpm_ = 0;
    misses_ = 0;
}

void OnlineTempo::look()
{
    detector_->forgetBefore(size_t(kWindowSeconds * detector_->framesPerSecond()));
    reading_.aubioBpm = detector_->aubioBpm();
    const std::optional<DetectedTempo> found = detector_->result();
    if (!found) {
        if (++misses_ >= kMissesToTell) {
            const double aubio = reading_.aubioBpm;
            reading_ = {Reading::Kind::NoSteadyBeat};
            reading_.aubioBpm = aubio;
            candidateBpm_ = 0;
        }
        return;
    }
    misses_ = 0;
    show(*found);
}

// A tempo near the one shown follows it; one further off is taken when the
// next look agrees.
void OnlineTempo::show(const DetectedTempo& detected)
{
    DetectedTempo found = detected;
    const double period = 60 * found.framesPerSecond / found.bpm;
    const double recent = recentPeriod(found, period);
    if (recent > 0)
        found.bpm = 60 * found.framesPerSecond / recent;
    if (found.bpm > kFastestHeard) {
        found.otherBpm = found.bpm;
        found.bpm /= 2;
    }
    const bool shown = reading_.kind == Reading::Kind::Heard;
    if (shown && !near(found.bpm, reading_.bpm)) {
        if (!near(found.bpm, candidateBpm_)) {
            candidateBpm_ = found.bpm;
            reading_.beatSeconds = lastBeat(found, reading_.bpm);
            return;
        }
    }
    candidateBpm_ = 0;
    reading_.kind = Reading::Kind::Heard;
    reading_.bpm = found.bpm;
    reading_.otherBpm = found.otherBpm;
    reading_.periodSeconds = 60 / found.bpm;
    reading_.beatSeconds = lastBeat(found, found.bpm);
}

// The period fitted to the last few seconds' repeats near `period` (frames), or 0.
double OnlineTempo::recentPeriod(const DetectedTempo& found, double period)
{
    const std::vector<float>& strength = found.onsetStrength;
    const size_t frames = strength.size();
    const size_t from = frames - std::min(frames, size_t(kRecentSeconds * found.framesPerSecond));
    const size_t maxLag = (frames - from) * 2 / 3;
    if (maxLag < 2 * period)
        return 0;
    const std::vector<double> r =
        OnsetPeriods::autocorrelation(strength, from, frames, maxLag, nullptr);
    if (r.empty() || !(r[0] > 0))
        return 0;
    const double fitted = OnsetPeriods::fittedPeriod(r, period, kRecentBeats);
    return fitted > 0 && std::abs(fitted / period - 1) < kRecentWithin ? fitted : 0;
}

// The beat's phase: the place, within the last period, where the onsets of
// the last beats (each with the frames beside it) add up strongest. The beat
// shown stays where it is while its place adds up nearly as strong:
// syncopated music otherwise moves it between the beat and the off-beat.
double OnlineTempo::lastBeat(const DetectedTempo& found, double bpm) const
{
    const std::vector<float>& strength = found.onsetStrength;
    const double fps = found.framesPerSecond;
    const double period = 60 * fps / bpm;
    const long frames = long(strength.size());
    const long periodFrames = long(std::ceil(period));
    const auto comb = [&](long back) {
        double sum = 0, weight = 1;
        for (double at = double(frames - 1 - back); at >= 0; at -= period, weight *= kCombFade) {
            const long i = std::lround(at);
            sum += weight * (strength[size_t(i)] +
                             kCombBeside * (strength[size_t(std::max(0L, i - 1))] +
                                            strength[size_t(std::min(frames - 1, i + 1))]));
        }
        return sum;
    };
    long best = 0;
    double bestSum = -1;
    for (long back = 0; back < periodFrames && back < frames; ++back) {
        const double sum = comb(back);
        if (sum > bestSum) {
            bestSum = sum;
            best = back;
        }
    }
    // The frame the detector's first frame is, in frames from the sound's start.
    const double firstFrame =
        double(detectorFrom_) / rate_ * fps + double(detector_->forgottenFrames());
    if (reading_.kind == Reading::Kind::Heard && reading_.beatSeconds > 0) {
        const double behind = double(frames - 1) - (reading_.beatSeconds * fps - firstFrame);
        const long shown = std::lround(behind - std::floor(behind / period) * period);
        if (shown < periodFrames && shown < frames && comb(shown) >= kKeepBeat * bestSum)
            best = shown;
    }
    return (firstFrame + double(frames - 1 - best)) / fps;
}
