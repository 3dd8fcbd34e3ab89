// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/SeqLockCell.h"
#include "audio/SpeakerClock.h"

#include <array>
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
    // The bar the following beats are counted in, from the next follow() on:
    // with 2 or more beats to the bar, the beat nearest downbeatNs + j × bar
    // length sounds the accented tick, and so does a click at once, which
    // begins a bar. 1: every beat alike.
    void setBar(int beatsPerBar, int64_t downbeatNs);

    // Output thread. A beat was published that render() has not seen yet.
    bool changed() const;
    // That beat, taken by the output, which sounds the click at once itself:
    // the waveform to sound (the accented one when bars are counted), or null
    // when the beat asks for none. render() only places its beats.
    const std::vector<float>* takeChange();
    // The next render() starts at `frame`, at or before the end of the last
    // one: clicks that began before it sound on, those from it on are forgotten.
    void rewind(int64_t frame);
    // A new stream whose frames count from 0 again: nothing rendered counts.
    void restart();
    // `frames` mono samples heard from frame `firstFrame` on, added to `out`.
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
    // What is known of a click rendered: where it starts, which tick it is,
    // and the beat it sounds (none for a click at once).
    struct Onset {
        int64_t frame = 0;
        int64_t beatNs = 0;
        bool accent = false;
        bool beat = false;
    };
    // Takes in a newly published beat; true if it asks for a click at once.
    bool see(const Beat& beat);
    void place(const Beat& beat, int64_t firstFrame, const SpeakerClock& clock);
    bool accented(const Beat& beat, int64_t atNs) const;
    const std::vector<float>& wave(bool accent) const { return accent ? accent_ : waveform_; }
    void startClick(Onset onset, float* out, size_t frames, int64_t firstFrame);
    void add(const Onset& onset, float* out, size_t frames, int64_t firstFrame) const;

    SeqLockCell<Beat> beat_; // the published beat
    int64_t serial_ = 0;     // the controlling thread's own count of beats published
    int64_t beatsPerBar_ = 1; // the controlling thread's bar, for the next follow()
    int64_t downbeatNs_ = 0;

    // The output thread's own.
    std::vector<float> waveform_;
    std::vector<float> accent_;
    int64_t seenSerial_ = 0;
    bool placed_ = false;   // lastBeat_ is set for this beat
    int64_t lastBeat_ = -1; // index of the last beat sounded
    // When the last beat was due, while beats follow one another: a beat moved
    // by a new grid (a session's tempo, a clock's correction) is neither
    // sounded twice nor lost at the seam.
    int64_t lastBeatNs_ = 0;
    bool continuing_ = false;
    // The latest clicks rendered, oldest first: a rewind forgets the ones it
    // renders again, and the latest one left may still be sounding.
    std::array<Onset, 4> onsets_{};
    size_t onsetCount_ = 0;
    int64_t lateFrames_; // a beat this late still sounds, at once
};
