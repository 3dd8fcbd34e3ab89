// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"
#include "platform/shared/SeqLockCell.h"
#include "audio/ClickSounds.h"
#include "audio/SpeakerClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The clicks of the metronome's beat, rendered into an output stream.
//
// The beat (first deadline, period, a request for a click at once, the bar, the
// voice: sound, volume and ticks between beats) is set from
// one controlling thread and read by the render without a lock and without
// allocation: a sequence lock (SeqLockCell). The click's waveforms, every kind
// of tick of every sound, are made once, up front; render() only copies one into
// place, scaled to the volume, at the frame where the speaker clock says the
// tick's deadline is heard. The ticks between beats lie on the same sample grid
// as the beats, at exact fractions of the beat.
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
    // How the following beats sound, from the next follow() on.
    void setVoice(const ClickVoice& voice);

    // Output thread. A beat was published that render() has not seen yet.
    bool changed() const;
    // A click to sound: its waveform and the factor on it.
    struct Click {
        const std::vector<float>* wave = nullptr;
        float gain = 1;
    };
    // That beat, taken by the output, which sounds the click at once itself:
    // the click to sound (the accented one when bars are counted), or none
    // when the beat asks for none. render() only places its beats.
    Click takeChange();
    // The next render() starts at `frame`, at or before the end of the last
    // one: clicks that began before it sound on, those from it on are forgotten.
    void rewind(int64_t frame);
    // A new stream whose frames count from 0 again: nothing rendered counts.
    void restart();
    // `frames` mono samples heard from frame `firstFrame` on, added to `out`.
    void render(float* out, size_t frames, int64_t firstFrame, const SpeakerClock& clock);

    // The first sound's beat and accent, as they sound at full volume.
    const std::vector<float>& waveform() const { return wave(ClickVoice::Sound::Wood, ClickKind::Beat); }
    const std::vector<float>& accentWaveform() const
    {
        return wave(ClickVoice::Sound::Wood, ClickKind::Accent);
    }
    const std::vector<float>& wave(ClickVoice::Sound sound, ClickKind kind) const
    {
        return waves_[size_t(sound)][size_t(kind)];
    }
    // The longest click of any sound, in frames.
    size_t longestClick() const { return longest_; }

private:
    struct Beat {
        int64_t firstNs = 0;
        int64_t periodNs = 0; // 0: no beat
        int64_t serial = 0;   // changes with every follow() and stop()
        int64_t clickNow = 0;
        int64_t beatsPerBar = 1;
        int64_t downbeatNs = 0;
        int64_t sound = 0;
        int64_t subdivision = 1;
        double volume = 1;
    };
    // What is known of a click rendered: where it starts, which tick it is,
    // and the beat it sounds (none for a click at once).
    struct Onset {
        int64_t frame = 0;
        int64_t beatNs = 0;
        const std::vector<float>* wave = nullptr;
        float gain = 1;
        bool beat = false;
    };
    // Takes in a newly published beat; true if it asks for a click at once.
    bool see(const Beat& beat);
    void place(const Beat& beat, int64_t firstFrame, const SpeakerClock& clock);
    bool accented(const Beat& beat, int64_t atNs) const;
    const std::vector<float>& wave(const Beat& beat, ClickKind kind) const
    {
        return waves_[size_t(beat.sound)][size_t(kind)];
    }
    void startClick(Onset onset, float* out, size_t frames, int64_t firstFrame);
    void add(const Onset& onset, float* out, size_t frames, int64_t firstFrame) const;

    SeqLockCell<Beat> beat_; // the published beat
    int64_t serial_ = 0;     // the controlling thread's own count of beats published
    int64_t beatsPerBar_ = 1; // the controlling thread's bar, for the next follow()
    int64_t downbeatNs_ = 0;
    ClickVoice voice_;

    // The output thread's own: each sound's beat, accent and tick between beats.
    std::array<std::array<std::vector<float>, 3>, 3> waves_;
    size_t longest_ = 0;
    int64_t seenSerial_ = 0;
    bool placed_ = false;   // lastBeat_ is set for this beat
    int64_t lastBeat_ = -1; // index of the last tick sounded
    // When the last tick was due, while beats follow one another: a beat moved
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
