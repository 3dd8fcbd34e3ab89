// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The metronome's beat in milliseconds for a tempo in BPM: 1000 / (tempo / 60),
// each division rounded to the x87 extended format, then rounded to the nearest
// integer, ties to even. For 50-200 BPM this is the integer nearest 60000/tempo,
// the halves at 64 and 192 BPM going down (937 and 312).
uint32_t BeatPeriod(int32_t tempo);
