// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkTempo.h"

#include "app/TempoRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Fits a session's tempo to the metronome's range by powers of two, converts a bar into session
// beats with that same factor, and words the status line.
double octaveFactor(double sessionTempo)
{
    double factor = 1;
    // The negated test also catches NaN.
    if (!(sessionTempo > 0) || !std::isfinite(sessionTempo))
        return factor;
    // 30 BPM doubles once to 60, giving 2.
    while (sessionTempo * factor < SlowestTempo)
        factor *= 2;
    while (sessionTempo * factor > FastestTempo)
        factor /= 2;
    return factor;
}

int32_t shownTempo(double metronomeTempo)
{
    // Clamped before the cast: converting an out-of-range double to int32_t is undefined.
    return int32_t(
        std::clamp(std::round(metronomeTempo), double(SlowestTempo), double(FastestTempo)));
}

double sessionQuantum(int beatsPerBar, double factor)
{
    // Three beats at factor 2 last 1.5 session beats.
    return double(std::max(beatsPerBar, 1)) / factor;
}

std::string linkLine(int peers, double sessionTempo, const std::string& decimalSeparator)
{
    std::string line = "Link: ";
    if (peers <= 0)
        line += "no peers";
    else
        line += std::to_string(peers) + (peers == 1 ? " peer" : " peers");
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", sessionTempo);
    std::string text = number;
    // The C library writes the locale's own separator: whichever it is, it goes.
    if (const size_t point = text.find_first_not_of("0123456789"); point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return line + ", " + text + " BPM";
}
