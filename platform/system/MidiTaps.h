// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Reads a MIDI byte stream for taps: any note-on with a velocity above zero
// (a pad or a key), or a controller's value rising from below 64 to 64 or
// above (a foot switch, which sends 127 when pressed and 0 when let go).
// Running status is followed. System exclusive messages and the other system
// messages are skipped up to the next status byte; real-time bytes (clock,
// start, stop, active sensing) are skipped wherever they come, even inside a
// message. A message cut short by a new status byte is dropped.
//
// No allocation, no locks, a fixed state: safe in a real-time callback. Data
// bytes that come with no status to run on are skipped.
class MidiTaps {
public:
    // The number of taps the bytes complete.
    int feed(const uint8_t* bytes, size_t size) noexcept;
    // One byte: true when it completes a tap.
    bool feed(uint8_t byte) noexcept;

private:
    uint8_t status_ = 0; // the running channel status; 0 while there is none
    uint8_t first_ = 0;  // a two-byte message's first data byte
    bool haveFirst_ = false;
    // Each channel's controllers' last values, to see a value cross 64.
    std::array<std::array<uint8_t, 128>, 16> controllers_{};
};
