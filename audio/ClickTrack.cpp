// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ClickTrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// A beat the speaker clock moved into the past (it jumped) still sounds, at
// once; only one further behind than this is dropped.
constexpr double LateSeconds = 0.1;
} // namespace

ClickTrack::ClickTrack(int framesPerSecond) : lateFrames_(int64_t(LateSeconds * framesPerSecond))
{
    for (auto sound : {ClickVoice::Sound::Wood, ClickVoice::Sound::Beep, ClickVoice::Sound::Cowbell})
        for (auto kind : {ClickKind::Beat, ClickKind::Accent, ClickKind::Subdivision}) {
            auto& wave = waves_[size_t(sound)][size_t(kind)];
            wave = clickSound(framesPerSecond, sound, kind);
            longest_ = std::max(longest_, wave.size());
        }
}

void ClickTrack::follow(int64_t firstBeatNs, int64_t periodNs, bool clickNow)
{
    beat_.store({firstBeatNs, std::max<int64_t>(periodNs, 0), ++serial_, clickNow ? 1 : 0,
                 beatsPerBar_, downbeatNs_, int64_t(voice_.sound),
                 std::clamp(voice_.subdivision, 1, 4), std::clamp(voice_.volume, 0.0, 1.0)});
}

void ClickTrack::setVoice(const ClickVoice& voice)
{
    voice_ = voice;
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

ClickTrack::Click ClickTrack::takeChange()
{
    const Beat beat = beat_.load();
    if (!see(beat))
        return {};
    return {&wave(beat, beat.beatsPerBar > 1 ? ClickKind::Accent : ClickKind::Beat),
            float(beat.volume)};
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
    const std::vector<float>& click = *onset.wave;
    const int64_t from = std::max(onset.frame, firstFrame);
    const int64_t to =
        std::min(onset.frame + int64_t(click.size()), firstFrame + int64_t(frames));
    for (int64_t f = from; f < to; ++f)
        out[f - firstFrame] += click[size_t(f - onset.frame)] * onset.gain;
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

namespace {
// Tick k of the beat's grid (every subdivision-th one a beat): at an exact
// fraction of the beat, to the nanosecond.
int64_t tickNs(int64_t firstNs, int64_t periodNs, int64_t subdivision, int64_t k)
{
    const int64_t beats = k >= 0 ? k / subdivision : -((-k + subdivision - 1) / subdivision);
    const int64_t within = k - beats * subdivision;
    return firstNs + beats * periodNs + (within * periodNs + subdivision / 2) / subdivision;
}
} // namespace

// Ticks heard before this buffer are past: the first to sound is the next, and
// none comes before the first deadline. Following on from the beats before, the
// last tick sounded keeps its place on the new grid: a tick the new grid moved
// a little later is not sounded again, one it moved a little earlier, just
// before this buffer, still sounds.
void ClickTrack::place(const Beat& beat, int64_t firstFrame, const SpeakerClock& clock)
{
    const double heard = clock.timeOf(firstFrame) - double(beat.firstNs);
    const double period = double(beat.periodNs) / double(beat.subdivision);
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
        startClick({firstFrame, 0,
                    &wave(beat, beat.beatsPerBar > 1 ? ClickKind::Accent : ClickKind::Beat),
                    float(beat.volume), false},
                   out, frames, firstFrame);
    if (beat.periodNs <= 0 || !clock.known())
        return;
    if (!placed_)
        place(beat, firstFrame, clock);
    const auto end = firstFrame + int64_t(frames);
    for (;;) {
        const int64_t k = lastBeat_ + 1;
        const int64_t at = tickNs(beat.firstNs, beat.periodNs, beat.subdivision, k);
        const auto onset = int64_t(std::llround(clock.frameAt(at)));
        if (onset >= end)
            break;
        lastBeat_ = k;
        lastBeatNs_ = at;
        continuing_ = true;
        const ClickKind kind = k % beat.subdivision != 0 ? ClickKind::Subdivision
                               : accented(beat, at)      ? ClickKind::Accent
                                                         : ClickKind::Beat;
        if (onset >= firstFrame - lateFrames_)
            startClick({std::max(onset, firstFrame), at, &wave(beat, kind), float(beat.volume),
                        true},
                       out, frames, firstFrame);
    }
}
