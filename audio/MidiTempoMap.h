// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The tempo a Standard MIDI File is written in: of the tempos its tempo map
// sets, the one in force for the longest share of the song, from its start to
// its last event; 120 BPM when it sets none. The same tempo set twice counts
// once, with both stretches. Gives nothing for data that is not a readable
// MIDI file, for a map of more distinct tempos than music sets (its memory
// stays bounded), or once `stop` is set.
std::optional<double> midiFileTempo(const std::vector<uint8_t>& data,
                                    const std::atomic<bool>* stop = nullptr);
