// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// What an incoming MIDI clock says, as the window follows it.
struct FollowedClock {
    int64_t beatNs = 0;   // the last beat (CLOCK_MONOTONIC): each 24th clock of the song
    int64_t periodNs = 0; // the beat's length over about the last beat; 0 until known
    int64_t runs = 0;     // 1 from the first beat after Start or Continue until Stop

    bool operator==(const FollowedClock&) const = default;
};

// Reads MIDI clock from a byte stream: 24 clocks (0xF8) a quarter note, Start
// (0xFA), Continue (0xFB), Stop (0xFC) and the song position (0xF2), each
// timed by its event. The beat's length is the slope of a straight line
// through the last 25 clocks (a beat), so that a clock's jitter hardly moves
// it; a gap of 2 s starts the line afresh. Start counts the song from its
// first clock; Continue from the song position last given. Real-time bytes
// count wherever they come (inside SysEx, between a running status and its
// data); every other byte is passed over, so no input can make it wait.
//
// No allocation, no locks, a fixed state: safe in a real-time callback.
class MidiClockIn {
public:
    static constexpr int ClocksPerBeat = 24;

    // The bytes of one event at `atNs`. True when the beat, its length or
    // the transport changed.
    bool feed(const uint8_t* bytes, size_t size, int64_t atNs) noexcept;
    const FollowedClock& clock() const { return clock_; }

private:
    bool clockAt(int64_t atNs) noexcept;
    int64_t slopePeriodNs() const noexcept;

    FollowedClock clock_;
    static constexpr int Kept = ClocksPerBeat + 1;
    std::array<int64_t, Kept> times_{}; // the last clocks, a ring
    int kept_ = 0;
    int next_ = 0;
    int64_t position_ = 0;  // clocks since the song's start
    bool starting_ = false; // Start or Continue came: runs from the next beat
    // The song position message: its data bytes still to come (2, 1, 0).
    int positionBytes_ = 0;
    int64_t positionLow_ = 0;
    int64_t songPosition_ = 0; // in clocks
};
