// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// FluidSynth reads a MIDI file only when it starts to play it, and then fails
// silently. This reads the file the same way beforehand, so that a file the
// synthesizer would refuse is refused when it is opened, with the reason.
// Throws EMCIDeviceError naming the problem and `path`. Once `stop` is set it
// returns soon, without a verdict: the caller looks at `stop` itself.
void checkMidiFile(const std::vector<uint8_t>& data, const std::string& path,
                   const std::atomic<bool>* stop = nullptr);
