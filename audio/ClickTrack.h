#pragma once

#include "SeqLockCell.h"
#include "SpeakerClock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The clicks of the metronome's beat, rendered into an output stream.
//
// The beat (first deadline, period, a request for a click at once, the bar) is set from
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
    // The bar the following beats are counted in, from the next follow() on:
    // with 2 or more beats to the bar, the beat nearest downbeatNs + j × bar
    // length sounds the accented tick, and so does a click at once, which
    // begins a bar. 1: every beat alike.
    void setBar(int beatsPerBar, int64_t downbeatNs);

    // Output thread: `frames` mono samples heard from frame `firstFrame` on,
    // added to `out`.
    void render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock);

    const std::vector<float>& waveform() const { return waveform_; }
    const std::vector<float>& accentWaveform() const { return accent_; }

private:
    struct Beat {
        int64_t firstNs = 0;
        int64_t periodNs = 0; // 0: no beat
        int64_t serial = 0;   // changes with every follow() and stop()
        int64_t clickNow = 0;
        int64_t beatsPerBar = 1;
        int64_t downbeatNs = 0;
    };
    void place(const Beat& beat, int64_t firstFrame, const SpeakerClock& clock);
    bool accented(const Beat& beat, int64_t atNs) const;
    void startClick(const std::vector<float>& wave, size_t at, float* out, size_t frames);
    void continueClick(float* out, size_t frames);

    SeqLockCell<Beat> beat_; // the published beat
    int64_t serial_ = 0;     // the controlling thread's own count of beats published
    int64_t beatsPerBar_ = 1; // the controlling thread's bar, for the next follow()
    int64_t downbeatNs_ = 0;

    // The output thread's own.
    std::vector<float> waveform_;
    std::vector<float> accent_;
    int64_t seenSerial_ = 0;
    bool placed_ = false;       // lastBeat_ is set for this beat
    int64_t lastBeat_ = -1;     // index of the last beat sounded
    // When the last beat was due, while beats follow one another: a beat moved
    // by a new grid (a session's tempo, a clock's correction) is neither
    // sounded twice nor lost at the seam.
    int64_t lastBeatNs_ = 0;
    bool continuing_ = false;
    const std::vector<float>* sounding_ = &waveform_; // the click sounding
    size_t playing_ = SIZE_MAX; // position in the waveform of the click sounding
    int64_t lateFrames_;        // a beat this late still sounds, at once
};
