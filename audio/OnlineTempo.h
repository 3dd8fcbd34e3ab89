// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/TempoDetector.h"

#include <cstddef>
#include <memory>
#include <vector>

// The tempo and beat of sound that goes on (what the desktop plays, what a
// microphone hears), from what was heard so far only. Once a second the
// detector looks at the last eight seconds; a new tempo replaces the one
// shown only when it is near it or two looks in a row agree on it, so the
// reading does not flicker between a tempo and its octave. A few seconds of
// silence (between songs) start it afresh. Times are seconds of sound fed.
class OnlineTempo {
public:
    struct Reading {
        enum class Kind { Listening, Heard, NoSteadyBeat };
        Kind kind = Kind::Listening;
        double bpm = 0;           // for Heard
        double otherBpm = 0;      // a related level nearly as likely, or 0
        double beatSeconds = 0;   // a beat of `bpm` heard last (seconds of sound fed)
        double periodSeconds = 0; // 60 / bpm
        double aubioBpm = 0;      // aubio's own running estimate, for comparison
    };

    // Mono sound at `sampleRate`; throws std::runtime_error for a rate aubio cannot take.
    explicit OnlineTempo(unsigned sampleRate);
    ~OnlineTempo();
    OnlineTempo(const OnlineTempo&) = delete;
    OnlineTempo& operator=(const OnlineTempo&) = delete;

    void feed(const float* mono, size_t frames);
    // A click of the program's own sounds at firstSeconds + k × periodSeconds
    // (seconds of sound fed, any k): the sound from a little before each to a
    // little after is replaced by the sound just before it, so neither the
    // click nor a gap is heard as an onset. periodSeconds 0: no click.
    void leaveOutClicks(double firstSeconds, double periodSeconds);
    const Reading& reading() const { return reading_; }
    double fedSeconds() const { return double(fed_) / rate_; }

    static constexpr double kWindowSeconds = 8;
    static constexpr double kLookEverySeconds = 1;

private:
    void look();
    void restart();
    void show(const DetectedTempo& found);
    double lastBeat(const DetectedTempo& found, double bpm) const;
    bool inClick(size_t frame) const;
    static double recentPeriod(const DetectedTempo& found, double period);

    unsigned rate_;
    std::unique_ptr<TempoDetector> detector_;
    size_t fed_ = 0;          // frames fed in all
    size_t detectorFrom_ = 0; // the frame the detector's first frame is
    size_t sinceLook_ = 0;
    size_t soundSince_ = 0;   // frames of sound the detector has had
    size_t quietFor_ = 0;     // frames of silence in a row
    double candidateBpm_ = 0; // a tempo seen once, away from the one shown
    int misses_ = 0;          // looks in a row that found no steady beat
    Reading reading_;
    double clickFirst_ = 0;
    double clickPeriod_ = 0;
    std::vector<float> sound_; // what is fed, clicks left out
    std::vector<float> held_;  // the last kHeldFrames of it
};
