// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

// Thrown from a long loop of the analysis once its stop request is set.
struct AnalysisStopped {};

// How onset strength repeats over time, and the beat period that fits it.
// Periods and lags are in analysis frames.
class OnsetPeriods {
public:
    // Of `strength` in frames [from, to), its mean removed, for lags up to
    // `maxLag` (at most two thirds of the frames). Normalised by the number
    // of products, so long lags are not weighed down. Throws AnalysisStopped.
    static std::vector<double> autocorrelation(const std::vector<float>& strength, size_t from,
                                               size_t to, size_t maxLag,
                                               const std::atomic<bool>* stop);
    // How strongly `later` follows `earlier` by each lag up to `maxLag`, both
    // with their means removed, over their common frames, normalised as above.
    // Throws AnalysisStopped.
    static std::vector<double> crossCorrelation(const std::vector<float>& earlier,
                                                const std::vector<float>& later, size_t maxLag,
                                                const std::atomic<bool>* stop);
    // The highest value within a few frames of `lag`; -HUGE_VAL past the end.
    static double peakNear(const std::vector<double>& r, double lag);
    // The period fitted to the peaks at 1 to `beats` multiples of
    // `framesPerBeat`, each kept within a few per cent of its multiple; 0
    // when there is no peak to fit.
    static double fittedPeriod(const std::vector<double>& r, double framesPerBeat, int beats);
    // The period from beat times (seconds) over their longest steady run;
    // 0 when no run of at least `minRun` beats is steady enough.
    static double beatTimesPeriod(const std::vector<double>& beats, double period, size_t minRun);
};
