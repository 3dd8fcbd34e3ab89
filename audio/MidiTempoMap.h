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

// That tempo, and the file's quarter notes in seconds from its start (the
// beats of its tempo map, placed by its first note), up to its last event;
// no beats for a division in SMPTE frames or a map too large to keep.
struct WrittenTempo {
    double bpm = 0;
    std::vector<double> beats;
};
std::optional<WrittenTempo> midiWrittenTempo(const std::vector<uint8_t>& data,
                                             const std::atomic<bool>* stop = nullptr);
