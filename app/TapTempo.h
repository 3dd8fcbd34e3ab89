// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The tap meter's arithmetic and text, apart from any window.

// The average tempo of `intervals` beat intervals spanning `elapsed` ms:
// elapsed / intervals, then 60000 / that, each division rounded to the x87
// extended format. No tempo exists for zero elapsed time.
std::optional<long double> averageTempo(uint32_t elapsed, int32_t intervals);

// The tempo as "##0.000 BPM": all integer digits without grouping, the locale's
// decimal separator, three decimals. The value is first cut to 18 significant
// digits (ties to even), then rounded half up at the third decimal.
std::string formatTempo(long double tempo, const std::string& decimalSeparator);

// With "Start again after a pause" on: a press more than this long after the
// one before begins a new measurement.
inline constexpr uint32_t RestartPauseMs = 2000;
// Whether a press at `tick`, `lastTick` being the press before, comes after
// such a pause. Unsigned, like the meter's span: right across the counter's wrap.
constexpr bool comesAfterPause(uint32_t lastTick, uint32_t tick)
{
    return uint32_t(tick - lastTick) > RestartPauseMs;
}
