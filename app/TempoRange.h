// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The metronome's tempos: whole BPM, from the slowest to the fastest.
constexpr int32_t SlowestTempo = 50;
constexpr int32_t FastestTempo = 200;
