// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The metronome on a Link session's beat, apart from any window or network.

// The power of two that brings a session tempo into the metronome's 50-200 BPM:
// 1 inside the range, 2 for 25-50, 0.5 for 200-400, and so on. Doubling or
// halving keeps every session beat on a metronome beat or every metronome beat
// on a session beat. 1 for a tempo that is not positive.
double octaveFactor(double sessionTempo);

// The whole BPM the tempo panel shows for a metronome tempo of 50-200.
int32_t shownTempo(double metronomeTempo);

// Session beats in a bar of `beatsPerBar` metronome beats (Link's quantum).
double sessionQuantum(int beatsPerBar, double factor);

// "Link: no peers, 120.00 BPM", "Link: 1 peer, …", "Link: 3 peers, …": the
// session's own tempo, two decimals, with the locale's separator.
std::string linkLine(int peers, double sessionTempo, const std::string& decimalSeparator);
