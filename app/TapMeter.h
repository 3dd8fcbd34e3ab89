// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/TapPhase.h"
#include "app/TapSpread.h"

#include <cstdint>
#include <optional>
#include <string>

// The space bar's tempo meter: how many presses, the first one's tick, how
// evenly they fell, and the tempo they give. The window writes Pnl_BPM's
// caption from it and the menu reads the same figures, so nothing ever parses
// the caption back.
class TapMeter {
public:
    // `count` and `startTick` are the window's TapCount and TapStartTick: the
    // meter keeps them where the window's handlers and tests see them.
    TapMeter(int32_t& count, uint32_t& startTick);

    // Waiting for the first press: the count is -1 and no tempo is shown.
    void reset();
    // A press of the space bar at tick `t`: the first press of a measurement
    // sets the start tick, every press adds one to the count.
    void press(uint32_t t);
    // Off at first: a pause of any length only lowers the average. On, a
    // press that comes after a pause (comesAfterPause) is a first press.
    void restartAfterPause(bool on) { restartAfterPause_ = on; }
    bool restartsAfterPause() const { return restartAfterPause_; }

    // The average since the first press, as the last press that had one gave
    // it; nothing before the second press. Presses that all fell on the first
    // press's tick give no average and leave the one before in place.
    std::optional<long double> tempo() const;
    // That tempo's number as the meter shows it ("85.714"), for the menu to
    // work with what the user reads.
    std::optional<std::string> shownNumber(const std::string& decimalSeparator) const;
    // The presses of this measurement, 0 while waiting.
    int32_t presses() const { return count_ + 1; }
    // The spread of the intervals in milliseconds, from three presses on.
    std::optional<double> spread() const;
    // Where the presses put the beat: the last press's, on CLOCK_MONOTONIC
    // read now as `nowNs` (see TapPhase); from two presses on.
    std::optional<int64_t> lastBeatNs(int64_t nowNs) const;
    // How many measurements have begun (first presses) since the meter was
    // made: a file opened at one count was opened before the presses of any
    // measurement that begins later.
    uint64_t measurementsBegun() const { return begun_; }

private:
    int32_t& count_;
    uint32_t& startTick_;
    TapSpread spread_;
    TapPhase phase_;
    uint64_t begun_ = 0;
    bool restartAfterPause_ = false;
    uint32_t lastTick_ = 0; // the last press's, while the count is 0 or more
    std::optional<long double> tempo_;
};
