// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BeatPeriod.h"

#include <cmath>
#include <limits>

// The halves at 64 and 192 BPM fall as they do only with a 64-bit significand.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the beat period needs the x87 extended format");

uint32_t BeatPeriod(int32_t tempo)
{
    const long double beatsPerSecond = static_cast<long double>(tempo) / 60;
    const long double period = 1000.0L / beatsPerSecond;
    // nearbyintl rounds in the current mode, which is to nearest, ties to even.
    return static_cast<uint32_t>(std::nearbyintl(period));
}
