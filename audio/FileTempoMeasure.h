// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/FileTempo.h"

#include <atomic>
#include <string>

// A MIDI file's written tempo, or the tempo detected in recorded sound.
// Never throws; a file it cannot read gives NoSteadyBeat, and so does a
// measurement stopped through `stop`. `opened`, if given, is called once the
// file is open, before it is read (see MeasureFileTempo).
FileTempo measureFileTempo(const std::string& path, const std::atomic<bool>& stop,
                           void (*opened)() = nullptr);
