// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ListenService.h"

#include <optional>
#include <string>

// The heard tempo's line in the right-click menu and the number it offers the
// metronome, apart from any window.

// The number the line shows, "124.0" with the locale's separator; nothing
// while no steady beat is heard.
std::optional<std::string> heardNumber(const HeardTempo& heard,
                                       const std::string& decimalSeparator);

// "Heard: listening…", "Heard: ≈ 124.0 BPM", "Heard: ≈ 124.0 BPM (or 62.0)",
// "Heard: no steady beat", and what became of the listening itself:
// "Heard: no sound server, trying again…", "Heard: no such device",
// "Heard: no sound server".
std::string heardLine(const ListenService::Status& status, const HeardTempo& heard,
                      const std::string& decimalSeparator);
