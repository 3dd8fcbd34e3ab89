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
