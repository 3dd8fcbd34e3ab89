// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TapMeter.h"

#include "app/TapTempo.h"
#include "app/TempoMenuTexts.h"

// Counts presses and derives the tempo, evenness and beat from them. The count and start tick
// belong to the window and are held by reference, so changes made there show here at once. press()
// does the work and hands each tick to the spread and the phase; the other readers only report.
TapMeter::TapMeter(int32_t& count, uint32_t& startTick) : count_(count), startTick_(startTick) {}

void TapMeter::reset()
{
    count_ = -1;
    tempo_.reset();
}

void TapMeter::press(uint32_t t)
{
    // lastTick_ means something only once a press has counted. A gap of 2000 ms still continues
    // the measurement; 2001 starts a new one.
    if (restartAfterPause_ && count_ >= 0 && comesAfterPause(lastTick_, t))
        count_ = -1;
    lastTick_ = t;
    if (count_ == -1) {
        startTick_ = t;
        ++begun_;
    }
    // A first press brings the count from -1 to 0, which tells spread_ and phase_ to start over.
    ++count_;
    spread_.press(t, count_);
    phase_.press(t, count_);
    if (count_ <= 0) {
        tempo_.reset();
        return;
    }
    // Read unsigned, the span stays positive for the counter's whole 49.7-day cycle.
    if (const std::optional<long double> average = averageTempo(t - startTick_, count_))
        tempo_ = average;
}

std::optional<long double> TapMeter::tempo() const
{
    return tempo_;
}

std::optional<std::string> TapMeter::shownNumber(const std::string& decimalSeparator) const
{
    if (!tempo_)
        return std::nullopt;
    return shownTempo(formatTempo(*tempo_, decimalSeparator));
}

std::optional<int64_t> TapMeter::lastBeatNs(int64_t nowNs) const
{
    if (count_ < 1)
        return std::nullopt;
    const std::optional<double> ms = phase_.lastBeatMs();
    return ms ? std::optional<int64_t>(tickTimeNs(startTick_, *ms, nowNs)) : std::nullopt;
}

std::optional<double> TapMeter::spread() const
{
    return count_ >= 2 ? spread_.deviation() : std::nullopt;
}
