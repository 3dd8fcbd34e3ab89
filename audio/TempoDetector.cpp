#include "TempoDetector.h"

#include "MediaFile.h"
#include "SoundFile.h"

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
// Halves of the sound whose periods differ by more than this part drift.
constexpr double kDrift = 0.003;
// For the octave: the half-period repeat against the whole one, and against
// the sound's own power.
constexpr double kHalfAsStrong = 0.7;
constexpr double kClearRepeat = 0.2;
constexpr double kMetronomeHigh = 200;
// For a level two thirds as fast: how much more strongly it must repeat. On
// the benchmark's clips a tracked level that was the beat never reached 1.15;
// the one that was not, 2.8.
constexpr double kMuchStronger = 1.5;
constexpr double kMetronomeLow = 50;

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
      hop_(std::max(32u, unsigned(std::lround(rate_ * kHopSeconds))))
{
    aubio_ = std::make_unique<Aubio>(rate_, hop_);
    hopBuffer_.reserve(hop_);
}

TempoDetector::~TempoDetector() = default;

void TempoDetector::feed(const float* mono, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        float sample = mono[i];
        if (decimation_ > 1) {
            // Averaging pairs (and dropping further samples at high rates) is
            // filter enough for onsets.
            if (!haveCarry_) {
                carry_ = sample;
                haveCarry_ = true;
                continue;
            }
            haveCarry_ = false;
            sample = 0.5f * (carry_ + sample);
            i += decimation_ - 2;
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
    if (aubio_->beat->data[0] != 0)
        beats_.push_back(aubio_tempo_get_last_s(aubio_->tempo));
    aubio_pvoc_do(aubio_->pvoc, aubio_->input, aubio_->spectrum);
    aubio_specdesc_do(aubio_->flux, aubio_->spectrum, aubio_->strength);
    onsetStrength_.push_back(aubio_->strength->data[0]);
}

std::optional<DetectedTempo> TempoDetector::result() const
{
    if (beats_.size() < 4)
        return std::nullopt;
    std::vector<double> intervals(beats_.size());
    std::adjacent_difference(beats_.begin(), beats_.end(), intervals.begin());
    intervals.erase(intervals.begin());
    double beatSeconds = median(intervals);
    if (!(beatSeconds > 0))
        return std::nullopt;
    double framesPerSecond = double(rate_) / hop_;
    double framesPerBeat = beatSeconds * framesPerSecond;
    const size_t maxLag = size_t(kFitBeats * framesPerBeat * 1.1) + 2;
    std::vector<double> r = autocorrelation(0, onsetStrength_.size(), maxLag);
    if (r.size() < framesPerBeat * 4.5 || !(r[0] > 0))
        return std::nullopt;
    // Some accompaniment sounds only every second or third beat.
    double strongest = 0;
    for (int k = 1; k <= 4; ++k)
        strongest = std::max(strongest, peakNear(r, k * framesPerBeat));
    if (strongest < kSteadyBeat * r[0])
        return std::nullopt;
    double period = fittedPeriod(r, framesPerBeat);
    if (period <= 0)
        return std::nullopt;
    if (drifts(period, maxLag)) {
        if (double beatsPeriod = beatTimesPeriod(beats_, period / framesPerSecond); beatsPeriod > 0)
            period = beatsPeriod * framesPerSecond;
    }
    DetectedTempo tempo;
    tempo.medianBpm = 60 / beatSeconds;
    tempo.aubioBpm = aubio_tempo_get_bpm(aubio_->tempo);
    tempo.bpm = 60 * framesPerSecond / period;
    tempo.bpm *= beatMultiple(r, period, tempo.bpm);
    return tempo;
}

// Of the onset strength in frames [from, to). Normalised by the number of
// products, so long lags are not weighed down.
std::vector<double> TempoDetector::autocorrelation(size_t from, size_t to, size_t maxLag) const
{
    size_t n = to - from;
    maxLag = std::min(maxLag, n * 2 / 3);
    if (n == 0)
        return {};
    auto begin = onsetStrength_.begin() + long(from), end = onsetStrength_.begin() + long(to);
    double mean = std::accumulate(begin, end, 0.0) / double(n);
    std::vector<double> x(begin, end);
    for (double& value : x)
        value -= mean;
    std::vector<double> r(maxLag + 1);
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = 0; i + lag < n; ++i)
            sum += x[i] * x[i + lag];
        r[lag] = sum / double(n - lag);
    }
    return r;
}

double TempoDetector::peakNear(const std::vector<double>& r, double lag)
{
    double peak = -HUGE_VAL;
    for (long i = long(lag) - 2; i <= long(lag) + 3; ++i)
        if (i >= 0 && size_t(i) < r.size())
            peak = std::max(peak, r[size_t(i)]);
    return peak;
}

// The autocorrelation peaks at every multiple of the beat period. Each peak
// is placed between frames by a parabola through its three highest values;
// the period is the least-squares slope through the origin of peak lag
// against beat count, refined as each beat is added, so the windows that
// look for later peaks stay centred on them.
double TempoDetector::fittedPeriod(const std::vector<double>& r, double framesPerBeat)
{
    double period = framesPerBeat;
    double sumLag = 0;
    double sumBeats = 0;
    long last = long(r.size()) - 1;
    for (int k = 1; k <= kFitBeats; ++k) {
        double centre = k * period;
        // aubio's median interval can be several percent off; once one peak
        // is placed, the next ones lie close to their multiples.
        double reach = std::min(0.3 * period, std::max(2.0, (k == 1 ? 0.1 : 0.04) * centre));
        long from = std::max(1L, long(std::ceil(centre - reach)));
        long to = std::min(last - 1, long(std::floor(centre + reach)));
        if (from >= to)
            break;
        long best = from;
        for (long lag = from; lag <= to; ++lag)
            if (r[size_t(lag)] > r[size_t(best)])
                best = lag;
        if (best == from || best == to || r[size_t(best)] <= 0)
            continue; // no peak inside the window: nothing sounds at this beat
        double before = r[size_t(best - 1)], peak = r[size_t(best)], after = r[size_t(best + 1)];
        double curvature = before - 2 * peak + after;
        double lag = best + (curvature < 0 ? 0.5 * (before - after) / curvature : 0.0);
        sumLag += k * lag;
        sumBeats += double(k) * k;
        period = sumLag / sumBeats;
    }
    return sumBeats > 0 ? period : 0;
}

// Whether the two halves of the sound beat at periods further apart than
// the fit's own spread on a steady beat (a few hundredths of a percent).
bool TempoDetector::drifts(double period, size_t maxLag) const
{
    size_t half = onsetStrength_.size() / 2;
    std::vector<double> first = autocorrelation(0, half, maxLag);
    std::vector<double> second = autocorrelation(half, 2 * half, maxLag);
    if (first.size() < period * 4.5 || second.size() < period * 4.5)
        return false;
    double a = fittedPeriod(first, period), b = fittedPeriod(second, period);
    return a > 0 && b > 0 && std::abs(a - b) > kDrift * period;
}

// A tempo that drifts spreads the autocorrelation's peaks, and their tops
// lean to one end of the drift. The beats themselves average it out: over
// the longest run in which every interval is close to a whole number of
// periods, the period is the least-squares slope of beat time against beat
// number. Gives 0 when no run is long and tight enough to trust.
double TempoDetector::beatTimesPeriod(const std::vector<double>& beats, double period)
{
    size_t bestFrom = 0, bestTo = 0, from = 0;
    std::vector<double> number(beats.size());
    for (size_t i = 1; i <= beats.size(); ++i) {
        double steps = i < beats.size() ? (beats[i] - beats[i - 1]) / period : 0;
        bool close = i < beats.size() && steps > 0.5 && std::abs(steps - std::round(steps)) < 0.25;
        if (close) {
            number[i] = number[i - 1] + std::round(steps);
            continue;
        }
        if (i - from > bestTo - bestFrom) {
            bestFrom = from;
            bestTo = i;
        }
        from = i;
        if (i < beats.size())
            number[i] = 0;
    }
    size_t count = bestTo - bestFrom;
    if (count < kFitBeats / 2 || count * 2 < beats.size())
        return 0;
    double meanNumber = 0, meanTime = 0;
    for (size_t i = bestFrom; i < bestTo; ++i) {
        meanNumber += number[i];
        meanTime += beats[i];
    }
    meanNumber /= double(count);
    meanTime /= double(count);
    double covariance = 0, variance = 0;
    for (size_t i = bestFrom; i < bestTo; ++i) {
        covariance += (number[i] - meanNumber) * (beats[i] - meanTime);
        variance += (number[i] - meanNumber) * (number[i] - meanNumber);
    }
    if (!(variance > 0))
        return 0;
    double slope = covariance / variance;
    return std::abs(slope - period) < 0.02 * period ? slope : 0;
}

// How strongly the sound repeats every `lag` frames and every two `lag`s.
// The second repeat keeps a single coincidence from counting as a level.
double TempoDetector::repeats(const std::vector<double>& r, double lag)
{
    return (std::max(0.0, peakNear(r, lag)) + std::max(0.0, peakNear(r, 2 * lag))) / 2;
}

// The multiple of the fitted tempo that is the beat.
double TempoDetector::beatMultiple(const std::vector<double>& r, double period, double bpm)
{
    // Beat trackers tend to settle on the slower of two levels. When the
    // sound repeats about as strongly every half period as every period, and
    // clearly so, the faster level is the beat, up to the metronome's 200. (A
    // stricter bar above 180 kept clips at 187 BPM, hi-hats in eighths, at
    // half tempo.)
    double whole = peakNear(r, period);
    double half = peakNear(r, period / 2);
    if (half >= kClearRepeat * r[0] && whole > 0 && half / whole >= kHalfAsStrong &&
        2 * bpm <= kMetronomeHigh)
        return 2;
    // On a swung figure the tracker can follow a pulse two thirds of a beat
    // long (the swung eighth falls on its second stroke). The sound then
    // repeats far more strongly every one and a half of its periods, the
    // true beat, than every period. Clear evidence of this kind outweighs
    // the preference for 70-180 BPM, down to the metronome's 50.
    double slower = repeats(r, 1.5 * period);
    if (slower >= kClearRepeat * r[0] && slower >= kMuchStronger * repeats(r, period) &&
        bpm * 2 / 3 >= kMetronomeLow)
        return 2.0 / 3;
    return 1;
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
        if (!stop.load())
            tempo = detector.result();
    } catch (const std::exception&) { // not a sound file, a rate aubio cannot take, or no memory
    }
    return tempo;
}
