// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/OnsetPeriods.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::vector<double> OnsetPeriods::autocorrelation(const std::vector<float>& strength, size_t from,
                                                  size_t to, size_t maxLag,
                                                  const std::atomic<bool>* stop)
{
    size_t n = to - from;
    maxLag = std::min(maxLag, n * 2 / 3);
    if (n == 0)
        return {};
    auto begin = strength.begin() + long(from), end = strength.begin() + long(to);
    double mean = std::accumulate(begin, end, 0.0) / double(n);
    std::vector<double> x(begin, end);
    for (double& value : x)
        value -= mean;
    std::vector<double> r(maxLag + 1);
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        // A 10-minute sound takes about a millisecond for 64 lags.
        if (lag % 64 == 0 && stop && stop->load(std::memory_order_relaxed))
            throw AnalysisStopped{};
        double sum = 0;
        for (size_t i = 0; i + lag < n; ++i)
            sum += x[i] * x[i + lag];
        r[lag] = sum / double(n - lag);
    }
    return r;
}

std::vector<double> OnsetPeriods::crossCorrelation(const std::vector<float>& earlier,
                                                   const std::vector<float>& later, size_t maxLag,
                                                   const std::atomic<bool>* stop)
{
    size_t n = std::min(earlier.size(), later.size());
    maxLag = std::min(maxLag, n * 2 / 3);
    if (n == 0)
        return {};
    auto centred = [n](const std::vector<float>& values) {
        std::vector<double> x(values.begin(), values.begin() + long(n));
        double mean = std::accumulate(x.begin(), x.end(), 0.0) / double(n);
        for (double& value : x)
            value -= mean;
        return x;
    };
    std::vector<double> a = centred(earlier), b = centred(later);
    std::vector<double> c(maxLag + 1);
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        if (lag % 64 == 0 && stop && stop->load(std::memory_order_relaxed))
            throw AnalysisStopped{};
        double sum = 0;
        for (size_t i = 0; i + lag < n; ++i)
            sum += a[i] * b[i + lag];
        c[lag] = sum / double(n - lag);
    }
    return c;
}

double OnsetPeriods::peakNear(const std::vector<double>& r, double lag)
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
// look for later peaks stay centred on them. The first window reaches only a
// few per cent from the tracker's period (which sits about a percent off):
// a refinement must stay within the peak it refines, never move to another.
double OnsetPeriods::fittedPeriod(const std::vector<double>& r, double framesPerBeat, int beats)
{
    double period = framesPerBeat;
    double sumLag = 0;
    double sumBeats = 0;
    long last = long(r.size()) - 1;
    for (int k = 1; k <= beats; ++k) {
        double centre = k * period;
        double reach = std::min(0.3 * period, std::max(2.0, (k == 1 ? 0.04 : 0.02) * centre));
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

// A tempo that drifts spreads the autocorrelation's peaks, and their tops
// lean to one end of the drift. The beats themselves average it out: over
// the longest run in which every interval is close to a whole number of
// periods, the period is the least-squares slope of beat time against beat
// number.
double OnsetPeriods::beatTimesPeriod(const std::vector<double>& beats, double period,
                                     size_t minRun)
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
    if (count < minRun || count * 2 < beats.size())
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
