#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tempo of recorded sound. aubio's beat tracker finds the beats; their
// median interval has the tempo's octave right but sits about a percent off,
// because beats fall on whole analysis frames. The tempo is then refined from
// the onset strength's autocorrelation: its peaks at one to many beats, each
// placed between frames, give the beat period as a least-squares fit.
struct DetectedTempo {
    double bpm = 0;       // refined, in the most likely octave
    double medianBpm = 0; // the median beat interval of aubio's beats
    double aubioBpm = 0;  // aubio's own final estimate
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
    // Nothing when the sound has no steady beat.
    std::optional<DetectedTempo> result() const;

private:
    void analyseHop();
    std::vector<double> autocorrelation(size_t from, size_t to, size_t maxLag) const;
    bool drifts(double period, size_t maxLag) const;
    static double peakNear(const std::vector<double>& r, double lag);
    static double fittedPeriod(const std::vector<double>& r, double framesPerBeat);
    static double beatTimesPeriod(const std::vector<double>& beats, double period);
    static double repeats(const std::vector<double>& r, double lag);
    static double beatMultiple(const std::vector<double>& r, double period, double bpm);

    struct Aubio;
    std::unique_ptr<Aubio> aubio_;
    unsigned decimation_;
    unsigned rate_;
    unsigned hop_;
    std::vector<float> hopBuffer_;
    float carry_ = 0;
    bool haveCarry_ = false;
    std::vector<double> beats_;
    std::vector<float> onsetStrength_;
};

// Reads a sound file libsndfile accepts, its first ten minutes at most,
// stopping early (and giving nothing) once `stop` is set. Nothing too when it
// cannot be read or has no steady beat. `opened`, if given, is called once
// the file is open, before it is read.
std::optional<DetectedTempo> detectFileTempo(const std::string& path, const std::atomic<bool>& stop,
                                             void (*opened)() = nullptr);
