// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/TempoDetector.h"

#include "audio/MediaFile.h"
#include "audio/OnsetPeriods.h"
#include "audio/PeriodSalience.h"
#include "audio/SoundFile.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

// aubio's beat tracker is tuned for 512-frame hops at 44.1 kHz: its window
// of onset frames is a power of two above 5.8 s worth of hops, so a hop a
// little shorter doubles that window, and it then reports only some of the
// beats (every third at 48 kHz with 256-frame hops). Other rates keep the
// hop's length in time; aubio's FFT (FFTW) takes any size.
constexpr double kHopSeconds = 512.0 / 44100.0;
// Beats counted in the autocorrelation fit; more resolve the period finer.
constexpr int kFitBeats = 32;
// The opening minutes tell the tempo; a long recording stops there, which
// bounds the time and memory the analysis takes.
constexpr int kMaxSeconds = 600;
// The strongest autocorrelation at one to four beats, against its value at
// zero lag, below which the sound has no steady beat.
constexpr double kSteadyBeat = 0.05;
// The mean autocorrelation at one to eight beats, against its value at zero
// lag, below which the repeats are chance: 20 to 30 s of white or pink noise
// reach 0.024 to 0.038, the sparsest music of the benchmark's corpus 0.077.
constexpr double kRepeatsOverChance = 0.06;
// The onsets' loudest hundredth against the sound's mean spectral magnitude,
// below which nothing in the sound starts: a steady tone gives 0.0005, music
// 0.3 to 1.5.
constexpr double kSomethingStarts = 0.02;
// The periods the sound repeats at most strongly that are weighed beside
// the tracked pulse's levels, and how far the fit may place them from where
// they were found (the grid's step is 2 %).
constexpr size_t kStrongestPeriods = 5;
constexpr double kWithinPeak = 0.04;
// Halves of the sound whose periods differ by more than this part drift.
constexpr double kDrift = 0.003;
// The bands of the band onsets: kick and bass below, hi-hats and the snare's
// rattle above.
constexpr double kLowBandHz = 200;
constexpr double kHighBandHz = 3000;
// An even pulse: repeats every half beat at least this strong against every
// beat, and against the sound's power. On the real-music benchmark these
// bars moved 3 clips of 270, each to its written tempo.
constexpr double kEvenPulse = 0.97;
constexpr double kClearRepeat = 0.7;
constexpr double kMetronomeFastest = 200.5;
// A metronome ticks on every beat: a pulse that repeats every second beat
// as clearly, and hardly at all (under this part of that) on every beat, is
// half as fast, down to the metronome's 50.
constexpr double kSilentBeat = 0.1;
constexpr double kMetronomeSlowest = 49.5;

// The value `p` per cent of `values` lie below.
float percentile(std::vector<float> values, int p)
{
    if (values.empty())
        return 0;
    auto at = values.begin() + long(values.size() * size_t(p) / 100);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// One extreme onset (a full-scale click in quiet music, a damaged sample)
// must not outweigh the whole beat in the autocorrelation: the strength is
// bounded to a few times what the loudest hundredth of frames reaches.
std::vector<float> boundedStrength(std::vector<float> strength)
{
    float bound = 3 * percentile(strength, 99);
    for (float& value : strength)
        value = value == value ? std::min(value, bound) : 0.0f;
    return strength;
}

double median(std::vector<double> values)
{
    auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

struct TempoDetector::Aubio {
    Aubio(unsigned rate, unsigned hop)
        : tempo(new_aubio_tempo("default", 2 * hop, hop, rate)), pvoc(new_aubio_pvoc(2 * hop, hop)),
          flux(new_aubio_specdesc("specflux", 2 * hop)), input(new_fvec(hop)), beat(new_fvec(1)),
          spectrum(new_cvec(2 * hop)), strength(new_fvec(1))
    {
        if (!tempo || !pvoc || !flux || !input || !beat || !spectrum || !strength) {
            release();
            throw std::runtime_error("aubio refused the sample rate");
        }
    }
    ~Aubio() { release(); }
    void release()
    {
        if (strength)
            del_fvec(strength);
        if (spectrum)
            del_cvec(spectrum);
        if (beat)
            del_fvec(beat);
        if (input)
            del_fvec(input);
        if (flux)
            del_aubio_specdesc(flux);
        if (pvoc)
            del_aubio_pvoc(pvoc);
        if (tempo)
            del_aubio_tempo(tempo);
    }
    Aubio(const Aubio&) = delete;
    Aubio& operator=(const Aubio&) = delete;

    aubio_tempo_t* tempo;
    aubio_pvoc_t* pvoc;
    aubio_specdesc_t* flux;
    fvec_t* input;
    fvec_t* beat;
    cvec_t* spectrum;
    fvec_t* strength;
};

TempoDetector::TempoDetector(unsigned sampleRate)
    // Onsets need no more than 11 kHz of bandwidth: halving the rate halves the work.
    : decimation_(std::max(1u, sampleRate / 22050)), rate_(sampleRate / decimation_),
      exactRate_(double(sampleRate) / decimation_),
      hop_(std::max(32u, unsigned(std::lround(exactRate_ * kHopSeconds))))
{
    aubio_ = std::make_unique<Aubio>(rate_, hop_);
    hopBuffer_.reserve(hop_);
    lastLogMagnitude_.assign(hop_ + 1, 0.0f);
}

TempoDetector::~TempoDetector() = default;

void TempoDetector::feed(const float* mono, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        // One extreme or broken sample (+-Inf, NaN, 3e38) must not spoil the
        // analysis: the sound is taken as full scale at most.
        float sample = mono[i];
        sample = sample == sample ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        if (decimation_ > 1) {
            // The mean of each `decimation_` samples is filter enough for
            // onsets; the sum carries over from one block to the next, so the
            // downsampling keeps its phase whatever the blocks' sizes.
            decimationSum_ += sample;
            if (++decimationCount_ < decimation_)
                continue;
            sample = float(decimationSum_ / decimation_);
            decimationSum_ = 0;
            decimationCount_ = 0;
        }
        hopBuffer_.push_back(sample);
        if (hopBuffer_.size() == hop_) {
            analyseHop();
            hopBuffer_.clear();
        }
    }
}

void TempoDetector::analyseHop()
{
    std::copy(hopBuffer_.begin(), hopBuffer_.end(), aubio_->input->data);
    aubio_tempo_do(aubio_->tempo, aubio_->input, aubio_->beat);
    // aubio marks a beat with its place inside the hop, which is 0 for a beat
    // right on the hop's start: its position of the last beat tells them all.
    uint_t last = aubio_tempo_get_last(aubio_->tempo);
    if (last != lastBeat_) {
        lastBeat_ = last;
        beats_.push_back(double(last) / exactRate_);
    }
    aubio_pvoc_do(aubio_->pvoc, aubio_->input, aubio_->spectrum);
    aubio_specdesc_do(aubio_->flux, aubio_->spectrum, aubio_->strength);
    onsetStrength_.push_back(aubio_->strength->data[0]);
    bandOnsets();
}

// The rise of each band's log-compressed magnitudes: the compression lets a
// soft hi-hat count beside a loud bass.
void TempoDetector::bandOnsets()
{
    const cvec_t* spectrum = aubio_->spectrum;
    const double binHz = exactRate_ / (2.0 * hop_);
    double low = 0, high = 0, magnitude = 0;
    for (uint_t i = 0; i < spectrum->length; ++i) {
        float norm = spectrum->norm[i];
        magnitude += norm;
        float logMagnitude = std::log1p(100 * norm);
        float rise = std::max(0.0f, logMagnitude - lastLogMagnitude_[i]);
        lastLogMagnitude_[i] = logMagnitude;
        double hz = i * binHz;
        if (hz < kLowBandHz)
            low += rise;
        else if (hz >= kHighBandHz)
            high += rise;
    }
    magnitudeSum_ += magnitude;
    lowOnsets_.push_back(float(low));
    highOnsets_.push_back(float(high));
}

double TempoDetector::aubioBpm() const
{
    return aubio_tempo_get_bpm(aubio_->tempo);
}

void TempoDetector::forgetBefore(size_t keepFrames)
{
    const size_t frames = onsetStrength_.size();
    if (frames <= keepFrames)
        return;
    const size_t drop = frames - keepFrames;
    magnitudeSum_ *= double(keepFrames) / double(frames);
    for (std::vector<float>* onsets : {&onsetStrength_, &lowOnsets_, &highOnsets_})
        onsets->erase(onsets->begin(), onsets->begin() + long(drop));
    forgotten_ += drop;
    const double keptFrom = double(forgotten_) / framesPerSecond();
    beats_.erase(beats_.begin(), std::lower_bound(beats_.begin(), beats_.end(), keptFrom));
}

std::optional<DetectedTempo> TempoDetector::result(const std::atomic<bool>* stop) const
{
    try {
        return analyse(stop);
    } catch (const AnalysisStopped&) {
        return std::nullopt;
    }
}

std::optional<DetectedTempo> TempoDetector::analyse(const std::atomic<bool>* stop) const
{
    if (beats_.size() < 4)
        return std::nullopt;
    std::vector<double> intervals(beats_.size());
    std::adjacent_difference(beats_.begin(), beats_.end(), intervals.begin());
    intervals.erase(intervals.begin());
    double beatSeconds = median(intervals);
    if (!(beatSeconds > 0))
        return std::nullopt;
    const double framesPerSecond = exactRate_ / hop_;
    const double framesPerBeat = beatSeconds * framesPerSecond;
    // The slowest level weighed, and its bar of four, set how far every
    // autocorrelation reaches; the fit, how far the whole band's does.
    const size_t reach = size_t(beatLevelReach(60 * framesPerSecond / kSlowestLevel)) + 1;
    const size_t maxLag = std::max(size_t(kFitBeats * framesPerBeat * 1.1) + 2, reach);
    const std::vector<float> strength = boundedStrength(onsetStrength_);
    std::vector<double> r =
        OnsetPeriods::autocorrelation(strength, 0, strength.size(), maxLag, stop);
    if (r.size() < framesPerBeat * 4.5 || !(r[0] > 0))
        return std::nullopt;
    // Some accompaniment sounds only every second or third beat.
    double strongest = 0, repeats = 0;
    int counted = 0;
    for (int k = 1; k <= 8 && k * framesPerBeat + 3 < double(r.size()); ++k, ++counted) {
        double peak = OnsetPeriods::peakNear(r, k * framesPerBeat);
        if (k <= 4)
            strongest = std::max(strongest, peak);
        repeats += std::max(0.0, peak);
    }
    repeats /= std::max(1, counted);
    double meanMagnitude = magnitudeSum_ / double(onsetStrength_.size());
    if (strongest < kSteadyBeat * r[0] || repeats < kRepeatsOverChance * r[0] ||
        !(percentile(onsetStrength_, 99) >= kSomethingStarts * meanMagnitude))
        return std::nullopt;
    double period = refinedPeriod(strength, r, framesPerBeat, maxLag, stop);
    if (period <= 0)
        return std::nullopt;

    const std::vector<float> lowOnsets = boundedStrength(lowOnsets_);
    const std::vector<float> highOnsets = boundedStrength(highOnsets_);
    std::vector<double> low =
        OnsetPeriods::autocorrelation(lowOnsets, 0, lowOnsets.size(), reach, stop);
    std::vector<double> high =
        OnsetPeriods::autocorrelation(highOnsets, 0, highOnsets.size(), reach, stop);
    std::vector<double> highThenLow =
        OnsetPeriods::crossCorrelation(highOnsets, lowOnsets, reach, stop);
    if (!low.empty() && !high.empty() && low[0] > 0 && high[0] > 0)
        for (double& value : highThenLow)
            value /= std::sqrt(low[0] * high[0]);
    const PeriodSalience salience({&r, &low, &high});
    const auto bpmOf = [framesPerSecond](double frames) { return 60 * framesPerSecond / frames; };
    std::vector<PulseCandidate> strongestPulses;
    for (double candidate : salience.peaks(bpmOf(kFastestLevel), bpmOf(kSlowestLevel),
                                           kStrongestPeriods)) {
        // Placed by the fit as the tracked period is, within its own peak.
        double fitted = OnsetPeriods::fittedPeriod(r, candidate, kFitBeats);
        if (fitted > 0 && std::abs(fitted / candidate - 1) < kWithinPeak)
            candidate = fitted;
        strongestPulses.push_back({candidate, bpmOf(candidate)});
    }
    DetectedTempo tempo;
    tempo.medianBpm = 60 / beatSeconds;
    tempo.aubioBpm = aubio_tempo_get_bpm(aubio_->tempo);
    // The beats are placed on the whole band's attacks: adding either band's
    // drew them onto the off-beats more often (a bass between the beats, a
    // hi-hat on the off-beats).
    tempo.onsetStrength = strength;
    tempo.framesPerSecond = framesPerSecond;
    tempo.levels = weighBeatLevels({r, low, high, highThenLow}, salience,
                                   {period, bpmOf(period)}, strongestPulses);
    if (tempo.levels.empty())
        return std::nullopt;
    const BeatLevel& first = tempo.levels.front();
    tempo.bpm = first.bpm;
    // A metronome or click track repeats almost perfectly, and its
    // subdivisions as loud as its beats: when the sound repeats every half
    // beat as strongly as every beat, and nearly as strongly as it sounds,
    // the faster level is the beat, up to the metronome's 200.
    const double firstPeriod = 60 * framesPerSecond / first.bpm;
    const double whole = OnsetPeriods::peakNear(r, firstPeriod);
    const double half = OnsetPeriods::peakNear(r, firstPeriod / 2);
    if (half >= kClearRepeat * r[0] && half >= kEvenPulse * whole &&
        2 * first.bpm <= kMetronomeFastest) {
        tempo.bpm = 2 * first.bpm;
        return tempo;
    }
    const double twice = OnsetPeriods::peakNear(r, 2 * firstPeriod);
    if (twice >= kClearRepeat * r[0] && whole < kSilentBeat * twice &&
        first.bpm / 2 >= kMetronomeSlowest) {
        tempo.bpm = first.bpm / 2;
        return tempo;
    }
    tempo.otherBpm = secondBeatLevel(tempo.levels);
    return tempo;
}

// The tracked period, refined by the autocorrelation's fit; where the tempo
// drifts, by the beats' own times.
double TempoDetector::refinedPeriod(const std::vector<float>& strength,
                                    const std::vector<double>& r, double framesPerBeat,
                                    size_t maxLag, const std::atomic<bool>* stop) const
{
    double period = OnsetPeriods::fittedPeriod(r, framesPerBeat, kFitBeats);
    if (period <= 0) // no clear peak near the tracked beats: their own interval
        return framesPerBeat;
    // Whether the two halves of the sound beat at periods further apart than
    // the fit's own spread on a steady beat (a few hundredths of a percent).
    size_t half = strength.size() / 2;
    std::vector<double> first = OnsetPeriods::autocorrelation(strength, 0, half, maxLag, stop);
    std::vector<double> second =
        OnsetPeriods::autocorrelation(strength, half, 2 * half, maxLag, stop);
    if (first.size() < period * 4.5 || second.size() < period * 4.5)
        return period;
    double a = OnsetPeriods::fittedPeriod(first, period, kFitBeats);
    double b = OnsetPeriods::fittedPeriod(second, period, kFitBeats);
    if (a > 0 && b > 0 && std::abs(a - b) > kDrift * period) {
        const double framesPerSecond = exactRate_ / hop_;
        double beatsPeriod =
            OnsetPeriods::beatTimesPeriod(beats_, period / framesPerSecond, kFitBeats / 2);
        if (beatsPeriod > 0)
            return beatsPeriod * framesPerSecond;
    }
    return period;
}

std::optional<DetectedTempo> detectFileTempo(const std::string& path, const std::atomic<bool>& stop,
                                             void (*opened)())
{
    std::optional<DetectedTempo> tempo;
    try {
        MediaFile file(path);
        SoundFile sound(file);
        if (opened)
            opened();
        const size_t channels = size_t(sound.channels());
        TempoDetector detector(unsigned(sound.rate()));
        constexpr size_t kBlock = 4096;
        std::vector<float> frames(kBlock * channels);
        std::vector<float> mono(kBlock);
        size_t got;
        size_t left = size_t(kMaxSeconds) * size_t(sound.rate());
        while (!stop.load(std::memory_order_relaxed) && left > 0 &&
               (got = sound.read(frames.data(), std::min(kBlock, left))) > 0) {
            left -= got;
            for (size_t i = 0; i < got; ++i) {
                float sum = 0;
                for (size_t c = 0; c < channels; ++c)
                    sum += frames[i * channels + c];
                mono[i] = sum / float(channels);
            }
            detector.feed(mono.data(), got);
        }
        tempo = detector.result(&stop);
    } catch (const std::exception&) { // not a sound file, a rate aubio cannot take, or no memory
    }
    return tempo;
}
