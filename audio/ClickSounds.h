// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"

#include <vector>

// The click's sounds, made by the program: each starts at its peak (its onset
// is its first sample) and ends in silence.
enum class ClickKind { Beat, Accent, Subdivision };

// The peak of each kind of tick at full volume: the beat at -6 dBFS, the bar's
// first beat 4 dB above it, a tick between beats 12 dB below it. Every sound
// keeps these levels.
double clickPeak(ClickKind kind);

// One tick of `sound`, sampled at `framesPerSecond`: the accent a fifth higher
// than the beat, a tick between beats at the beat's pitch and shorter.
std::vector<float> clickSound(int framesPerSecond, ClickVoice::Sound sound, ClickKind kind);
