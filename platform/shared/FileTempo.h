// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// The tempo of the open file, as far as it is known.
struct FileTempo {
    enum class Kind : uint8_t {
        Measuring,    // the analysis is under way
        Written,      // a MIDI file's own tempo, exact
        Detected,     // found in recorded sound
        NoSteadyBeat, // the sound has none, or the file cannot be analysed
    };
    Kind kind = Kind::Measuring;
    // For Written and Detected. A detected tempo is in the octave the analysis
    // finds most likely; taps may move it by a simple ratio.
    double bpm = 0;
    // For Detected: a related level (half, two thirds, double...) that the
    // analysis finds nearly as likely as `bpm`; 0 when it has no doubt.
    double otherBpm = 0;
    // For Written and Detected: where the beats of `bpm` fall, in seconds
    // from the file's first frame, in order (a MIDI file's from its tempo map
    // and first note; recorded sound's from the tracked beats). Empty when
    // the beats are not known.
    std::vector<double> beats{};
};

// The sound module's entry point that measures `path`, giving up soon after
// `stop` is set. Never throws: a file it cannot read gives NoSteadyBeat.
// It calls `opened` once the file is open, before the long work on it: up to
// there it takes locks the player takes too (libsndfile opens files under
// one), so the caller lowers its thread's priority only then. A file that
// cannot be opened may end the measurement without the call.
using MeasureFileTempo = void (*)(const char* path, const void* stop, FileTempo* result,
                                  void (*opened)());
