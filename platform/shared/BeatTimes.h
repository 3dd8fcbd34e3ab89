// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The beats of a pulse `ratio` times as fast as the one whose beats are given
// (2: one more between each two; 1/2: every second one, from the first; 3/2:
// three in the time of two), over the same stretch. Between two given beats
// time runs evenly, so a pulse that drifts takes the new beats with it.
// Fewer than two beats, or a ratio that is not positive, give them unchanged.
inline std::vector<double> beatsAtRatio(const std::vector<double>& beats, double ratio)
{
    if (beats.size() < 2 || !(ratio > 0) || ratio == 1)
        return beats;
    std::vector<double> result;
    const double last = double(beats.size() - 1);
    // Whole steps of 1/ratio from beat 0; a hair of slack keeps the last beat.
    for (size_t k = 0;; ++k) {
        const double index = double(k) / ratio;
        if (index > last + 1e-9)
            break;
        const size_t i = std::min(size_t(index), beats.size() - 2);
        result.push_back(beats[i] + (index - double(i)) * (beats[i + 1] - beats[i]));
    }
    return result;
}
