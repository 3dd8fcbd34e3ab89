#include "BeatPeriod.h"

#include <cmath>

uint32_t BeatPeriod(int32_t tempo)
{
    const long double beatsPerSecond = static_cast<long double>(tempo) / 60;
    const long double period = 1000.0L / beatsPerSecond;
    // nearbyintl rounds in the current mode, which is to nearest, ties to even.
    return static_cast<uint32_t>(std::nearbyintl(period));
}
