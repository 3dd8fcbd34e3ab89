// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// The beats of recorded sound at the tempo `bpm`, in seconds from its start,
// from how strongly something starts in each analysis frame (`onsets`,
// `framesPerSecond` of them).
//
// The beats are the chain of frames, about one period apart, on which the
// sound starts most strongly over the whole file: a dynamic program weighs
// each frame's onset against how far the step from the beat before strays
// from the period (by the square of its logarithm), so the chain keeps to
// the tempo yet follows a drift of a few per cent, and its phase is the one
// the whole file's attacks agree on, rather than where a tracker caught on;
// unless the piece opens with an attack halfway between two of its beats:
// music opens on a beat, and the chain then took the off-beats (a chord
// after each bass note can sound stronger than the bass), so it is moved
// by half a period.
// Each beat is then placed between frames on the attack's peak. Last, where
// a run of beats keeps a steady pulse, the run is laid as an even grid: at
// the period of `bpm` itself when its pace agrees with it, so that a steady
// loop's beats neither drift from the tempo shown nor jitter by a frame.
// Nothing for a sound shorter than four periods, or no onsets.
std::vector<double> detectedBeats(const std::vector<float>& onsets, double framesPerSecond,
                                  double bpm);
