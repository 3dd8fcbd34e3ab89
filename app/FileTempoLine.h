// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/FileTempo.h"

#include <optional>
#include <string>

// The file tempo's line in the right-click menu and the tempo it offers the
// metronome, apart from any window.

// A beat tracker may lock on to half, double, two thirds, three quarters,
// four thirds or three halves of the felt tempo; the taps know the felt
// tempo. Gives the multiple of `detected` (x1/2, x2/3, x3/4, x1, x4/3, x3/2,
// x2) nearest `tapped`, by ratio.
double tempoNearTapped(double detected, double tapped);

// The tempo the line shows: the written one; the detected one, moved to the
// taps' octave when there is a tapped tempo. Nothing while measuring or when
// there is no steady beat.
std::optional<double> shownFileTempo(const FileTempo& tempo, std::optional<double> tapped);

// The number the line shows: "120.000" (written, three decimals), "119.9"
// (detected, one decimal), with the locale's separator; nothing while
// measuring or when there is no steady beat.
std::optional<std::string> fileTempoNumber(const FileTempo& tempo, std::optional<double> tapped,
                                           const std::string& decimalSeparator);

// The tapped tempo in the number the meter shows ("120.000").
std::optional<double> tappedTempo(const std::string& shownNumber,
                                  const std::string& decimalSeparator);

// "File: 120.000 BPM" (written), "File: ≈ 119.9 BPM" (detected),
// "File: ≈ 157.0 BPM (or 104.7)" (detected, a second level nearly as likely,
// no taps), "File: measuring…", "File: no steady beat".
std::string fileTempoLine(const FileTempo& tempo, std::optional<double> tapped,
                          const std::string& decimalSeparator);
