// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileBeatGrid.h"

#include "app/TempoRange.h"

#include <algorithm>
#include <cmath>

// Works out where a playing file's beats fall on the monotonic clock, and by what power of two to
// scale a tempo into the metronome's range. Both functions depend on their arguments alone. The
// beats must be in ascending order, since fileBeatAt finds its place among them by binary search.
std::optional<FileBeat> fileBeatAt(const std::vector<double>& beats, int64_t passStartNs,
                                   int64_t nowNs, int beatsPerBar)
{
    if (beats.size() < 2)
        return std::nullopt;
    const auto at = [&](size_t k) { return passStartNs + std::llround(beats[k] * 1e9); };
    const double seconds = double(nowNs - passStartNs) / 1e9;
    // The first beat later than now, so a beat falling exactly now has fallen. With beats at 0.5,
    // 1.0 and 1.5 and 1.2 seconds gone, this is 2 and k is 1.
    const size_t after = size_t(std::upper_bound(beats.begin(), beats.end(), seconds) - beats.begin());
    int64_t index = 0;
    FileBeat beat;
    if (after < beats.size()) {
        const size_t k = after == 0 ? 0 : after - 1;
        index = int64_t(k);
        beat.beatNs = at(k);
        beat.periodNs = at(k + 1) - at(k);
    } else {
        const size_t last = beats.size() - 1;
        // At least 1, because the next line divides by it.
        beat.periodNs = std::max<int64_t>(1, at(last) - at(last - 1));
        const int64_t past = (nowNs - at(last)) / beat.periodNs;
        index = int64_t(last) + past;
        beat.beatNs = at(last) + past * beat.periodNs;
    }
    const int64_t bar = std::max(1, beatsPerBar);
    // The bar's first beat: on the file's grid while it has one, else on the last length.
    const int64_t first = index - index % bar;
    beat.downbeatNs = first < int64_t(beats.size()) ? at(size_t(first))
                                                    : beat.beatNs - (index - first) * beat.periodNs;
    return beat;
}

double followedLevel(double bpm)
{
    double level = 1;
    // Doubling would never bring zero or a negative tempo up to SlowestTempo.
    if (!(bpm > 0))
        return level;
    while (bpm * level > FastestTempo)
        level /= 2;
    while (bpm * level < SlowestTempo)
        level *= 2;
    return level;
}
