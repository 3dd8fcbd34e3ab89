#pragma once

#include "SeqLockCell.h"
#include "SpeakerClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The clicks of the metronome's beat, rendered into an output stream.
//
// The beat (first deadline, period, a request for a click at once) is set from
// one controlling thread and read by the render without a lock and without
// allocation: a sequence lock (SeqLockCell). The click's waveform is made once,
// up front; render() only copies it into place, at the frame where the speaker
// clock says the beat's deadline is heard.
//
// Frames already rendered but not yet played can be rendered again
// (rewind()): a new beat then takes effect in the sound already queued, not
// only after it.
class ClickTrack {
public:
    explicit ClickTrack(int framesPerSecond);

    // Controlling thread.
    void follow(int64_t firstBeatNs, int64_t periodNs, bool clickNow);
    void stop();

    // Output thread. A beat was published that render() has not seen yet.
    bool changed() const;
    // That beat, taken by the output, which sounds the click at once itself
    // (this says whether the beat asks for one): render() only places its beats.
    bool takeChange();
    // The next render() starts at `frame`, at or before the end of the last
    // one: clicks that began before it sound on, those from it on are forgotten.
    void rewind(int64_t frame);
    // A new stream whose frames count from 0 again: nothing rendered counts.
    void restart();
    // `frames` mono samples heard from frame `firstFrame` on, added to `out`.
    void render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock);

    const std::vector<float>& waveform() const { return waveform_; }

private:
    struct Beat {
        int64_t firstNs = 0;
        int64_t periodNs = 0; // 0: no beat
        int64_t serial = 0;   // changes with every follow() and stop()
        int64_t clickNow = 0;
    };
    void startClick(int64_t onset, float* out, size_t frames, int64_t firstFrame);
    void add(int64_t onset, float* out, size_t frames, int64_t firstFrame) const;

    SeqLockCell<Beat> beat_; // the published beat
    int64_t serial_ = 0;     // the controlling thread's own count of beats published

    // The output thread's own.
    std::vector<float> waveform_;
    int64_t seenSerial_ = 0;
    bool placed_ = false;   // lastBeat_ is set for this beat
    int64_t lastBeat_ = -1; // index of the last beat sounded
    // The latest onsets rendered, oldest first: a rewind forgets the ones it
    // renders again, and the latest one left may still be sounding.
    std::array<int64_t, 4> onsets_{};
    size_t onsetCount_ = 0;
    int64_t lateFrames_; // a beat this late still sounds, at once
};
