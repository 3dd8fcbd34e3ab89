// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PeriodSalience.h"

#include "audio/OnsetPeriods.h"

#include <algorithm>
#include <cmath>

// Scores a period by how high each autocorrelation stands near its multiples, then scans a grid of
// periods for local peaks of that score. Only pointers are kept, so the vectors passed in must
// outlive this object.
PeriodSalience::PeriodSalience(const std::vector<const std::vector<double>*>& repeats)
{
    for (const std::vector<double>* r : repeats)
        if (!r->empty() && (*r)[0] > 0)
            repeats_.push_back(r);
}

double PeriodSalience::at(double period) const
{
    if (repeats_.empty())
        return 0;
    double sum = 0;
    for (const std::vector<double>* r : repeats_)
        for (int k = 1; k <= kMultiples; ++k) {
            double peak = OnsetPeriods::peakNear(*r, k * period);
            if (std::isfinite(peak))
                sum += std::max(0.0, peak) / (*r)[0];
        }
    // The divisor counts skipped and negative repeats too, so they lower the mean: one feature
    // with ratios 0.8, 0.6, -0.2 and a non-finite one gives 1.4 / 4 = 0.35.
    return sum / (kMultiples * double(repeats_.size()));
}

std::vector<double> PeriodSalience::peaks(double shortest, double longest, size_t count) const
{
    constexpr double kStep = 1.0 / 36; // of an octave: finer than the peaks are wide
    std::vector<double> periods, values;
    // From the longest period down: of a flat top, the shortest period is taken.
    for (double octaves = 0; longest * std::exp2(-octaves) >= shortest; octaves += kStep) {
        periods.push_back(longest * std::exp2(-octaves));
        values.push_back(at(periods.back()));
    }
    std::vector<size_t> found;
    // Both ends of the grid lack a neighbour and are never peaks. Values 0.3, 0.5, 0.5, 0.2 yield
    // the second 0.5.
    for (size_t i = 1; i + 1 < values.size(); ++i)
        if (values[i] >= values[i - 1] && values[i] > values[i + 1] && values[i] > 0)
            found.push_back(i);
    // Stable, so equal scores keep the longer period first.
    std::stable_sort(found.begin(), found.end(),
                     [&](size_t a, size_t b) { return values[a] > values[b]; });
    found.resize(std::min(found.size(), count));
    std::vector<double> result;
    for (size_t i : found)
        result.push_back(periods[i]);
    return result;
}

size_t PeriodSalience::reach(double longest)
{
    return size_t(kMultiples * longest) + 4;
}
