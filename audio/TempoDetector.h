// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/BeatLevel.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tempo of recorded sound. aubio's beat tracker finds the beats; their
// median interval is near a pulse of the music but sits about a percent off,
// because beats fall on whole analysis frames. The period is then refined
// from the onset strength's autocorrelation: its peaks at one to many beats,
// each placed between frames, give it as a least-squares fit. Last, the beat
// level is chosen among the pulses related to the tracked one (BeatLevel).
struct DetectedTempo {
    double bpm = 0;       // refined, at the most likely beat level
    double otherBpm = 0;  // a related level nearly as likely, or 0
    double medianBpm = 0; // the median beat interval of aubio's beats
    double aubioBpm = 0;  // aubio's own final estimate
    std::vector<BeatLevel> levels; // the levels weighed, most likely first
    // How strongly something starts in each analysis frame (the whole band's
    // spectral flux, bounded as for the period fit), and the frames a second.
    std::vector<float> onsetStrength;
    double framesPerSecond = 0;
};

class TempoDetector {
public:
    // Feeds mono sound in blocks of any size. Throws std::runtime_error for a
    // sample rate aubio cannot work at.
    explicit TempoDetector(unsigned sampleRate);
    ~TempoDetector();
    TempoDetector(const TempoDetector&) = delete;
    TempoDetector& operator=(const TempoDetector&) = delete;

    void feed(const float* mono, size_t frames);
    // Nothing when the sound has no steady beat, or once `stop` is set.
    std::optional<DetectedTempo> result(const std::atomic<bool>* stop = nullptr) const;
    // For sound that goes on: only the last `keepFrames` analysis frames (and
    // the beats within them) stay, so result() tells the tempo of the recent
    // sound. DetectedTempo::onsetStrength then starts at frame forgottenFrames().
    void forgetBefore(size_t keepFrames);
    size_t forgottenFrames() const { return forgotten_; }
    double framesPerSecond() const { return exactRate_ / hop_; }
    // aubio's own running estimate of the tempo, 0 before it has one.
    double aubioBpm() const;

private:
    void analyseHop();
    void bandOnsets();
    std::optional<DetectedTempo> analyse(const std::atomic<bool>* stop) const;
    double refinedPeriod(const std::vector<float>& strength, const std::vector<double>& r,
                         double framesPerBeat, size_t maxLag, const std::atomic<bool>* stop) const;

    struct Aubio;
    std::unique_ptr<Aubio> aubio_;
    unsigned decimation_;
    unsigned rate_;    // what aubio is told: a whole number
    double exactRate_; // the rate after decimation, for every time and tempo
    unsigned hop_;
    std::vector<float> hopBuffer_;
    double decimationSum_ = 0;
    unsigned decimationCount_ = 0;
    unsigned lastBeat_ = 0;
    std::vector<double> beats_;
    // Per analysis frame: the whole band's spectral flux (aubio's), the
    // low band's and the high band's (log-compressed).
    std::vector<float> onsetStrength_;
    std::vector<float> lowOnsets_;
    std::vector<float> highOnsets_;
    std::vector<float> lastLogMagnitude_;
    double magnitudeSum_ = 0;
    size_t forgotten_ = 0;
};

// Reads a sound file libsndfile accepts, its first ten minutes at most,
// stopping early (and giving nothing) once `stop` is set. Nothing too when it
// cannot be read or has no steady beat. `opened`, if given, is called once
// the file is open, before it is read.
std::optional<DetectedTempo> detectFileTempo(const std::string& path, const std::atomic<bool>& stop,
                                             void (*opened)() = nullptr);
