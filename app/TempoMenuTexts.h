// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The context menu's rules on the tap meter's text, apart from any window.

// The number the meter shows ("120.000" of "120.000 BPM"), or nothing while it
// shows no tempo.
std::optional<std::string> shownTempo(const std::string& caption);

// The metronome tempo for a shown number: rounded to a whole BPM, halves up,
// then held to 50-200.
int32_t metronomeTempo(const std::string& shownNumber, const std::string& decimalSeparator);

// "Taps: N", and from a known spread on "Taps: N, spread ±S ms" with one decimal.
std::string tapsLine(int32_t presses, std::optional<double> spreadMs,
                     const std::string& decimalSeparator);
