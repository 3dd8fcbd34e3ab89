// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ClickTrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// A bright tick: a 3 kHz tone at its peak from the first sample (−6 dBFS),
// dying away within 5 ms.
constexpr double ToneHz = 3000;
constexpr double Peak = 0.5;
constexpr double DecaySeconds = 0.0012;
constexpr double LengthSeconds = 0.005;
// The first beat of a bar: a fifth higher and 4 dB louder, the same length.
constexpr double AccentHz = 4500;
constexpr double AccentPeak = 0.8;
// A beat the speaker clock moved into the past (it jumped) still sounds, at
// once; only one further behind than this is dropped.
constexpr double LateSeconds = 0.1;

std::vector<float> tick(int framesPerSecond, double hz, double peak)
{
    std::vector<float> wave(size_t(LengthSeconds * framesPerSecond));
    for (size_t n = 0; n < wave.size(); ++n) {
        const double t = double(n) / framesPerSecond;
        wave[n] =
            float(peak * std::cos(2 * std::numbers::pi * hz * t) * std::exp(-t / DecaySeconds));
    }
    return wave;
}
} // namespace

ClickTrack::ClickTrack(int framesPerSecond)
    : waveform_(tick(framesPerSecond, ToneHz, Peak)),
      accent_(tick(framesPerSecond, AccentHz, AccentPeak)),
      lateFrames_(int64_t(LateSeconds * framesPerSecond))
{
}

void ClickTrack::follow(int64_t firstBeatNs, int64_t periodNs, bool clickNow)
{
    beat_.store({firstBeatNs, std::max<int64_t>(periodNs, 0), ++serial_, clickNow ? 1 : 0,
                 beatsPerBar_, downbeatNs_});
}

void ClickTrack::setBar(int beatsPerBar, int64_t downbeatNs)
{
    beatsPerBar_ = std::max(beatsPerBar, 1);
    downbeatNs_ = downbeatNs;
}

void ClickTrack::stop()
{
    follow(0, 0, false);
}

bool ClickTrack::changed() const
{
    return beat_.load().serial != seenSerial_;
}

bool ClickTrack::see(const Beat& beat)
{
    seenSerial_ = beat.serial;
    placed_ = false;
    // Only a beat that goes on from the one before is continued.
    continuing_ = continuing_ && beat.clickNow == 0 && beat.periodNs > 0;
    return beat.clickNow != 0;
}

const std::vector<float>* ClickTrack::takeChange()
{
    const Beat beat = beat_.load();
    return see(beat) ? &wave(beat.beatsPerBar > 1) : nullptr;
}

// The beats rendered again are placed afresh, going on from the last one kept.
void ClickTrack::rewind(int64_t frame)
{
    while (onsetCount_ > 0 && onsets_[onsetCount_ - 1].frame >= frame)
        --onsetCount_;
    placed_ = false;
    if (onsetCount_ > 0 && onsets_[onsetCount_ - 1].beat)
        lastBeatNs_ = onsets_[onsetCount_ - 1].beatNs;
    else
        continuing_ = false;
}

void ClickTrack::restart()
{
    onsetCount_ = 0;
    placed_ = false;
    continuing_ = false;
}

// The part of the click starting at `onset` that falls into this buffer.
void ClickTrack::add(const Onset& onset, float* out, size_t frames, int64_t firstFrame) const
{
    const std::vector<float>& click = wave(onset.accent);
    const int64_t from = std::max(onset.frame, firstFrame);
    const int64_t to =
        std::min(onset.frame + int64_t(click.size()), firstFrame + int64_t(frames));
    for (int64_t f = from; f < to; ++f)
        out[f - firstFrame] += click[size_t(f - onset.frame)];
}

void ClickTrack::startClick(Onset onset, float* out, size_t frames, int64_t firstFrame)
{
    if (onsetCount_ == onsets_.size()) {
        std::move(onsets_.begin() + 1, onsets_.end(), onsets_.begin());
        --onsetCount_;
    }
    onsets_[onsetCount_++] = onset;
    add(onset, out, frames, firstFrame);
}

bool ClickTrack::accented(const Beat& beat, int64_t atNs) const
{
    if (beat.beatsPerBar <= 1)
        return false;
    const auto fromDownbeat = std::llround(double(atNs - beat.downbeatNs) / double(beat.periodNs));
    return fromDownbeat % beat.beatsPerBar == 0;
}

// Beats heard before this buffer are past: the first to sound is the next, and
// none comes before the first deadline. Following on from the beats before, the
// last beat sounded keeps its place on the new grid: a beat the new grid moved
// a little later is not sounded again, one it moved a little earlier, just
// before this buffer, still sounds.
void ClickTrack::place(const Beat& beat, int64_t firstFrame, const SpeakerClock& clock)
{
    const double heard = clock.timeOf(firstFrame) - double(beat.firstNs);
    const double period = double(beat.periodNs);
    lastBeat_ = std::max<int64_t>(int64_t(std::floor(heard / period)), -1);
    if (continuing_) {
        const auto sounded = std::llround(double(lastBeatNs_ - beat.firstNs) / period);
        if (sounded >= lastBeat_ - 1)
            lastBeat_ = sounded;
    }
    placed_ = true;
}

void ClickTrack::render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock)
{
    const Beat beat = beat_.load();
    // A click that began in an earlier buffer goes on; the next one may cut it short.
    if (onsetCount_ > 0 && onsets_[onsetCount_ - 1].frame < firstFrame)
        add(onsets_[onsetCount_ - 1], out, frames, firstFrame);
    if (beat.serial != seenSerial_ && see(beat))
        startClick({firstFrame, 0, beat.beatsPerBar > 1, false}, out, frames, firstFrame);
    if (beat.periodNs <= 0 || !clock.known())
        return;
    if (!placed_)
        place(beat, firstFrame, clock);
    const auto end = firstFrame + int64_t(frames);
    for (;;) {
        const int64_t k = lastBeat_ + 1;
        const int64_t at = beat.firstNs + k * beat.periodNs;
        const auto onset = int64_t(std::llround(clock.frameAt(at)));
        if (onset >= end)
            break;
        lastBeat_ = k;
        lastBeatNs_ = at;
        continuing_ = true;
        if (onset >= firstFrame - lateFrames_)
            startClick({std::max(onset, firstFrame), at, accented(beat, at), true}, out, frames,
                       firstFrame);
    }
}
