// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FileBeats.h"

#include <algorithm>
#include <cmath>

namespace {

// How dearly a step that strays from the period costs against the onsets
// (each over their spread): a step 3 % long costs about a third of a typical
// attack, one 10 % long as much as a strong one.
constexpr double kTightness = 400;
// How far a beat is moved onto the peak of its attack.
constexpr double kSnapSeconds = 0.025;
// A frame's onset is heard this part of a frame after its start (the
// analysis window reaches over the next frame).
constexpr double kFrameLag = 0.25;
// A beat this far off the line through the beats before it ends their
// steady run; runs of fewer beats are left as they are.
constexpr double kSteadySeconds = 0.02;
constexpr size_t kSteadyRun = 8;
// A run whose pace is within this part of the period is laid at the period.
constexpr double kSamePace = 0.003;
// A piece opens on a beat: an attack within its first second that falls
// this near halfway between two beats of the chain (in periods) tells that
// the chain follows the off-beats. Later, the first attack may follow a
// pickup or a lead-in and tells nothing; nor does it between the beats of a
// pulse faster than kOpeningFastest BPM, where it may be a sixteenth's pickup
// to a beat half as fast.
constexpr double kOpeningSeconds = 1.0;
constexpr double kNearHalfway = 0.1;
constexpr double kOpeningFastest = 150;
// The opening attack: the first frame this part as strong as the strongest
// of the first kHeardSeconds.
constexpr double kAttack = 0.5;
constexpr double kHeardSeconds = 3.0;

// The onsets over their spread (so that the tightness means the same in
// loud and quiet music), lightly smoothed: a soft attack spread over two
// frames counts as much as a sharp one.
std::vector<double> normalised(const std::vector<float>& onsets)
{
    const size_t n = onsets.size();
    std::vector<double> smooth(n);
    for (size_t t = 0; t < n; ++t) {
        const double before = t > 0 ? onsets[t - 1] : 0.0;
        const double after = t + 1 < n ? onsets[t + 1] : 0.0;
        const double value = 0.25 * before + 0.5 * onsets[t] + 0.25 * after;
        smooth[t] = std::isfinite(value) ? value : 0.0;
    }
    double sum = 0, squares = 0;
    for (double v : smooth) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / double(n);
    const double spread = std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
    if (spread > 0)
        for (double& v : smooth)
            v /= spread;
    return smooth;
}

// The frames of the chain of beats with the most onset strength less the
// cost of its steps, each step from half to twice `period` frames.
std::vector<long> strongestChain(const std::vector<double>& strength, double period)
{
    const long n = long(strength.size());
    const long shortest = std::max(1L, std::lround(period / 2));
    const long longest = std::max(shortest, std::lround(2 * period));
    std::vector<double> cost(size_t(longest + 1), 0.0);
    for (long step = shortest; step <= longest; ++step) {
        const double stray = std::log(double(step) / period);
        cost[size_t(step)] = kTightness * stray * stray;
    }
    std::vector<double> score(static_cast<size_t>(n));
    std::vector<long> before(size_t(n), -1);
    for (long t = 0; t < n; ++t) {
        double best = 0;
        for (long step = shortest; step <= longest && step <= t; ++step) {
            const double value = score[size_t(t - step)] - cost[size_t(step)];
            if (before[size_t(t)] < 0 || value > best) {
                best = value;
                before[size_t(t)] = t - step;
            }
        }
        score[size_t(t)] = strength[size_t(t)] + best;
    }
    // The chain ends on the best-scoring frame of the last period.
    long last = n - 1;
    for (long t = std::max(0L, n - std::lround(period)); t < n; ++t)
        if (score[size_t(t)] > score[size_t(last)])
            last = t;
    std::vector<long> chain;
    for (long t = last; t >= 0; t = before[size_t(t)])
        chain.push_back(t);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The chain moved by half a period when the piece's opening attack falls
// halfway between its beats (see kOpeningSeconds).
std::vector<long> onOpeningBeat(std::vector<long> chain, const std::vector<double>& strength,
                                double period, double framesPerSecond)
{
    if (60 * framesPerSecond / period > kOpeningFastest)
        return chain;
    const long opening =
        std::min(long(strength.size()), std::lround(kOpeningSeconds * framesPerSecond));
    const long heard =
        std::min(long(strength.size()), std::lround(kHeardSeconds * framesPerSecond));
    const double loudest = *std::max_element(strength.begin(), strength.begin() + heard);
    long first = 0;
    while (first < opening && strength[size_t(first)] < kAttack * loudest)
        ++first;
    if (first == opening)
        return chain;
    // Where the attack falls between the two beats around it (the chain may
    // begin with steps through the silence before the music).
    const auto after = std::upper_bound(chain.begin(), chain.end(), first);
    double phase = 0;
    if (after == chain.begin() || after == chain.end()) {
        phase = std::fmod(double(first - chain.front()) / period, 1.0);
        phase += phase < 0 ? 1 : 0;
    } else {
        phase = double(first - *(after - 1)) / double(*after - *(after - 1));
    }
    if (std::abs(phase - 0.5) > kNearHalfway)
        return chain;
    std::vector<long> moved;
    moved.reserve(chain.size());
    if (const long before = chain.front() - std::lround(period / 2); before >= 0)
        moved.push_back(before);
    for (size_t k = 0; k + 1 < chain.size(); ++k)
        moved.push_back((chain[k] + chain[k + 1]) / 2);
    if (const long past = chain.back() + std::lround(period / 2); past < long(strength.size()))
        moved.push_back(past);
    return moved;
}

// Each beat on the strongest onset within kSnapSeconds of its frame, placed
// between frames by a parabola through the peak and its two neighbours.
std::vector<double> snapped(const std::vector<long>& frames, const std::vector<double>& strength,
                            double framesPerSecond)
{
    const long reach = std::max(1L, std::lround(kSnapSeconds * framesPerSecond));
    const long last = long(strength.size()) - 2;
    std::vector<double> beats;
    beats.reserve(frames.size());
    for (long frame : frames) {
        long peak = frame;
        for (long f = std::max(1L, frame - reach); f <= std::min(last, frame + reach); ++f)
            if (strength[size_t(f)] > strength[size_t(peak)])
                peak = f;
        double shift = 0;
        if (peak >= 1 && peak <= last) {
            const double before = strength[size_t(peak - 1)], at = strength[size_t(peak)],
                         after = strength[size_t(peak + 1)];
            const double curve = before - 2 * at + after;
            if (curve < 0)
                shift = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
        }
        beats.push_back((double(peak) + shift + kFrameLag) / framesPerSecond);
    }
    return beats;
}

// A least-squares line through beats [from, from + count), by their index.
struct Line {
    double start; // at index `from`
    double step;
};
Line lineThrough(const std::vector<double>& beats, size_t from, size_t count)
{
    double meanK = 0, meanT = 0;
    for (size_t k = 0; k < count; ++k) {
        meanK += double(k);
        meanT += beats[from + k];
    }
    meanK /= double(count);
    meanT /= double(count);
    double squares = 0, products = 0;
    for (size_t k = 0; k < count; ++k) {
        squares += (double(k) - meanK) * (double(k) - meanK);
        products += (double(k) - meanK) * (beats[from + k] - meanT);
    }
    const double step = squares > 0 ? products / squares : 0;
    return {meanT - step * meanK, step};
}

// The line at `period` seconds a beat through beats [from, from + count)
// that lies nearest them.
Line lineAtPeriod(const std::vector<double>& beats, size_t from, size_t count, double period)
{
    double start = 0;
    for (size_t k = 0; k < count; ++k)
        start += beats[from + k] - double(k) * period;
    return {start / double(count), period};
}

// Runs of beats that keep a steady pulse, each laid as an even grid: at
// `period` seconds when its pace is within kSamePace of it, else at its own.
// A run grows while each next beat lies within kSteadySeconds of where the
// run so far puts it (by the period until the run has kSteadyRun beats).
std::vector<double> straightened(std::vector<double> beats, double period)
{
    const size_t n = beats.size();
    for (size_t from = 0; from < n;) {
        size_t count = 1;
        while (from + count < n) {
            const Line line = count >= kSteadyRun ? lineThrough(beats, from, count)
                                                  : lineAtPeriod(beats, from, count, period);
            const auto onLine = [&](size_t k) {
                return std::abs(beats[from + k] - (line.start + line.step * double(k))) <=
                       kSteadySeconds;
            };
            if (onLine(count)) {
                ++count;
            } else if (count >= kSteadyRun && from + count + 2 < n && onLine(count + 1) &&
                       onLine(count + 2)) {
                // One beat drawn to a stray attack: the run goes on, and lays it.
                beats[from + count] = line.start + line.step * double(count);
                ++count;
            } else {
                break;
            }
        }
        if (count >= kSteadyRun) {
            Line line = lineThrough(beats, from, count);
            if (std::abs(line.step / period - 1) < kSamePace)
                line = lineAtPeriod(beats, from, count, period);
            for (size_t k = 0; k < count; ++k)
                beats[from + k] = line.start + line.step * double(k);
        }
        from += count;
    }
    return beats;
}

} // namespace

std::vector<double> detectedBeats(const std::vector<float>& onsets, double framesPerSecond,
                                  double bpm)
{
    if (!(framesPerSecond > 0) || !(bpm > 0))
        return {};
    const double period = 60 * framesPerSecond / bpm;
    if (double(onsets.size()) < 4 * period || onsets.size() < 3)
        return {};
    const std::vector<double> strength = normalised(onsets);
    const std::vector<long> chain =
        onOpeningBeat(strongestChain(strength, period), strength, period, framesPerSecond);
    if (chain.size() < 4)
        return {};
    return straightened(snapped(chain, strength, framesPerSecond), 60 / bpm);
}
