#pragma once

#include "SeqLockCell.h"
#include "SpeakerClock.h"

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
class ClickTrack {
public:
    explicit ClickTrack(int framesPerSecond);

    // Controlling thread.
    void follow(int64_t firstBeatNs, int64_t periodNs, bool clickNow);
    void stop();

    // Output thread: `frames` mono samples heard from frame `firstFrame` on,
    // added to `out`.
    void render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock);

    const std::vector<float>& waveform() const { return waveform_; }

private:
    struct Beat {
        int64_t firstNs = 0;
        int64_t periodNs = 0; // 0: no beat
        int64_t serial = 0;   // changes with every follow() and stop()
        int64_t clickNow = 0;
    };
    void startClick(size_t at, float* out, size_t frames);
    void continueClick(float* out, size_t frames);

    SeqLockCell<Beat> beat_; // the published beat
    int64_t serial_ = 0;     // the controlling thread's own count of beats published

    // The output thread's own.
    std::vector<float> waveform_;
    int64_t seenSerial_ = 0;
    bool placed_ = false;       // lastBeat_ is set for this beat
    int64_t lastBeat_ = -1;     // index of the last beat sounded
    size_t playing_ = SIZE_MAX; // position in the waveform of the click sounding
    int64_t lateFrames_;        // a beat this late still sounds, at once
};
