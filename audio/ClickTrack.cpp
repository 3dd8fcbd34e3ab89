#include "ClickTrack.h"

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
// A beat the speaker clock moved into the past (it jumped) still sounds, at
// once; only one further behind than this is dropped.
constexpr double LateSeconds = 0.1;
} // namespace

ClickTrack::ClickTrack(int framesPerSecond) : lateFrames_(int64_t(LateSeconds * framesPerSecond))
{
    const auto length = size_t(LengthSeconds * framesPerSecond);
    waveform_.resize(length);
    for (size_t n = 0; n < length; ++n) {
        const double t = double(n) / framesPerSecond;
        waveform_[n] =
            float(Peak * std::cos(2 * std::numbers::pi * ToneHz * t) * std::exp(-t / DecaySeconds));
    }
}

void ClickTrack::follow(int64_t firstBeatNs, int64_t periodNs, bool clickNow)
{
    beat_.store({firstBeatNs, std::max<int64_t>(periodNs, 0), ++serial_, clickNow ? 1 : 0});
}

void ClickTrack::stop()
{
    follow(0, 0, false);
}

bool ClickTrack::changed() const
{
    return beat_.load().serial != seenSerial_;
}

bool ClickTrack::takeChange()
{
    const Beat beat = beat_.load();
    seenSerial_ = beat.serial;
    placed_ = false;
    return beat.clickNow != 0;
}

void ClickTrack::rewind(int64_t frame)
{
    while (onsetCount_ > 0 && onsets_[onsetCount_ - 1] >= frame)
        --onsetCount_;
    placed_ = false;
}

void ClickTrack::restart()
{
    onsetCount_ = 0;
    placed_ = false;
}

// The part of the click starting at `onset` that falls into this buffer.
void ClickTrack::add(int64_t onset, float* out, size_t frames, int64_t firstFrame) const
{
    const int64_t from = std::max(onset, firstFrame);
    const int64_t to =
        std::min(onset + int64_t(waveform_.size()), firstFrame + int64_t(frames));
    for (int64_t f = from; f < to; ++f)
        out[f - firstFrame] += waveform_[size_t(f - onset)];
}

void ClickTrack::startClick(int64_t onset, float* out, size_t frames, int64_t firstFrame)
{
    if (onsetCount_ == onsets_.size()) {
        std::move(onsets_.begin() + 1, onsets_.end(), onsets_.begin());
        --onsetCount_;
    }
    onsets_[onsetCount_++] = onset;
    add(onset, out, frames, firstFrame);
}

void ClickTrack::render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock)
{
    const Beat beat = beat_.load();
    // A click that began in an earlier buffer goes on; the next one may cut it short.
    if (onsetCount_ > 0 && onsets_[onsetCount_ - 1] < firstFrame)
        add(onsets_[onsetCount_ - 1], out, frames, firstFrame);
    if (beat.serial != seenSerial_) {
        seenSerial_ = beat.serial;
        placed_ = false;
        if (beat.clickNow != 0)
            startClick(firstFrame, out, frames, firstFrame);
    }
    if (beat.periodNs <= 0 || !clock.known())
        return;
    if (!placed_) {
        // Beats heard before this buffer are past: the first to sound is the next,
        // and none comes before the first deadline.
        const double heard = clock.timeOf(firstFrame) - double(beat.firstNs);
        lastBeat_ = std::max<int64_t>(int64_t(std::floor(heard / double(beat.periodNs))), -1);
        placed_ = true;
    }
    const auto end = firstFrame + int64_t(frames);
    for (;;) {
        const int64_t k = lastBeat_ + 1;
        const int64_t at = beat.firstNs + k * beat.periodNs;
        const auto onset = int64_t(std::llround(clock.frameAt(at)));
        if (onset >= end)
            break;
        lastBeat_ = k;
        if (onset >= firstFrame - lateFrames_)
            startClick(std::max(onset, firstFrame), out, frames, firstFrame);
    }
}
