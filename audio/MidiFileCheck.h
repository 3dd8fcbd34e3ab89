// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A MIDI file is played as it goes (MidiSequencer), long after it was opened.
// This reads it whole beforehand, so that a file that could not be played is
// refused when it is opened, with the reason. Its rules are those of
// FluidSynth's own reader (2.3), which other players of these files share.
// Throws EMCIDeviceError naming the problem and `path`. Once `stop` is set it
// returns soon, without a verdict: the caller looks at `stop` itself.
void checkMidiFile(const std::vector<uint8_t>& data, const std::string& path,
                   const std::atomic<bool>* stop = nullptr);
