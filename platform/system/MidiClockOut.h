// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// The strip's beat as the window's thread hands it to the sound server's
// thread: a beat and the period of its grid (CLOCK_MONOTONIC), whether the
// strip runs and since when. Whole words, for a SeqLockCell.
struct ClockGrid {
    int64_t beatNs = 0;
    int64_t periodNs = 0;
    int64_t runsFromNs = 0; // where the strip started (or its count-in ended)
    int64_t runs = 0;       // 1 while the strip runs

    bool operator==(const ClockGrid&) const = default;
};

// MIDI clock for the strip's beat: 24 clocks (0xF8) a beat, each on its frame
// of the sound server's cycles. When the strip starts, Start (0xFA) comes
// 1 ms before the clock of its first beat at least 10 ms after the start (so
// the strip's change at once, which the click also sounds off the grid, is
// not chased); when it stops, Stop (0xFC) comes at once. A grid that moves
// while the strip runs (a tempo, a Link session's beat) takes the clocks at
// its next beat; the clocks of the old grid end half a clock before it, so
// that none comes twice. Clocks a missed cycle left more than half a clock
// behind are dropped rather than sent in a burst.
//
// Plain arithmetic, a fixed state, no allocation: safe in a real-time callback.
class MidiClockOut {
public:
    static constexpr uint8_t Clock = 0xF8;
    static constexpr uint8_t Start = 0xFA;
    static constexpr uint8_t Stop = 0xFC;
    static constexpr int ClocksPerBeat = 24;
    static constexpr int MaxEvents = 64;

    struct Event {
        uint32_t frame;
        uint8_t byte;
    };
    using Events = std::array<Event, MaxEvents>;

    // One cycle of `frames` frames, its first at `firstNs`, `nsPerFrame`
    // apart: the events that fall in it, in order, into `out`; their number.
    int cycle(const ClockGrid& grid, double firstNs, double nsPerFrame, uint32_t frames,
              Events& out) noexcept;

private:
    int64_t clockNs() const noexcept;
    void advance(int64_t clocks) noexcept;

    ClockGrid seen_;
    bool running_ = false; // the clocks run (Start decided)
    bool startSent_ = false;
    int64_t beatNs_ = 0;   // the beat the next clock counts from
    int64_t periodNs_ = 0;
    int64_t clock_ = 0;    // the next clock's place in its beat, 0-23
    bool moving_ = false;  // a new grid takes over at movesAtNs_
    int64_t movesAtNs_ = 0;
    int64_t newPeriodNs_ = 0;
};
