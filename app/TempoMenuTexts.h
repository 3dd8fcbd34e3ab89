// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The context menu's rules on the tap meter's text, apart from any window.

// The number the meter shows ("120.000" of "120.000 BPM"), or nothing while it
// shows no tempo.
std::optional<std::string> shownTempo(const std::string& caption);

// The metronome tempo for a shown number: rounded to a whole BPM, halves up.
// A number that rounds outside 50-200 is doubled or halved until it rounds
// into it, as a Link session's tempo is (240.2 gives 120); one that is not
// positive gives 50.
int32_t metronomeTempo(const std::string& shownNumber, const std::string& decimalSeparator);

// The text of a menu item that sets the metronome to a shown number: `item`,
// followed by what the metronome takes when that is not the number rounded,
// "Metronome at tapped tempo (240 → 120)".
std::string metronomeItemText(const std::string& item, const std::string& shownNumber,
                              const std::string& decimalSeparator);

// "Taps: N", and from a known spread on "Taps: N, spread ±S ms" with one decimal.
std::string tapsLine(int32_t presses, std::optional<double> spreadMs,
                     const std::string& decimalSeparator);
