// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// The beats of recorded sound at the tempo `bpm`, in seconds from its start,
// from the beats a tracker found (`tracked`, at about `trackedBpm`): each
// tracked beat is moved onto the attack nearest it (a tracker's beat falls on
// whole analysis frames), given its place in a grid of the refined period by
// the phase most beats around it keep (those on the off-beats are left out),
// their offsets from that grid are smoothed by a line through a few bars,
// and the grid, so bent, is laid from the sound's start to a bar past the
// last tracked beat. Where the playing drifts, the beats drift with it;
// beats the tracker missed, or those before it caught on, are filled in.
// Last, the grid is taken to the level of `bpm` (see beatsAtRatio); where
// that level's beats can start on any of several tracked ones (every second
// of them, for half the tempo), on those where the sound starts most strongly
// (`onsets`, one value an analysis frame, `framesPerSecond` of them). Nothing
// for fewer than four tracked beats.
std::vector<double> detectedBeats(const std::vector<double>& tracked, double trackedBpm,
                                  double bpm, const std::vector<float>& onsets = {},
                                  double framesPerSecond = 0);
