// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/MidiClockOut.h"

#include <algorithm>
#include <cmath>

namespace {
// The strip's change at once falls within this of its start: the clock waits
// for the grid's next beat.
constexpr int64_t StartLeadNs = 10000000;
// Start goes this long before the first clock.
constexpr int64_t StartBeforeNs = 1000000;

// The first point of the grid beat + k × period at or after `atNs`.
int64_t beatAtOrAfter(int64_t beatNs, int64_t periodNs, int64_t atNs)
{
    int64_t k = (atNs - beatNs) / periodNs;
    if (beatNs + k * periodNs < atNs)
        ++k;
    else if (beatNs + (k - 1) * periodNs >= atNs)
        --k;
    return beatNs + k * periodNs;
}
} // namespace

int64_t MidiClockOut::clockNs() const noexcept
{
    return beatNs_ + clock_ * periodNs_ / ClocksPerBeat;
}

void MidiClockOut::advance(int64_t clocks) noexcept
{
    const int64_t total = clock_ + clocks;
    beatNs_ += total / ClocksPerBeat * periodNs_;
    clock_ = total % ClocksPerBeat;
}

int MidiClockOut::cycle(const ClockGrid& grid, double firstNs, double nsPerFrame,
                        uint32_t frames, Events& out) noexcept
{
    int count = 0;
    uint32_t lastFrame = 0;
    const auto put = [&](double atNs, uint8_t byte) {
        const double frame = std::max(0.0, std::round((atNs - firstNs) / nsPerFrame));
        lastFrame = std::max(lastFrame, uint32_t(std::min(frame, double(frames - 1))));
        out[size_t(count++)] = Event{lastFrame, byte};
    };
    const auto nowNs = int64_t(firstNs);
    const bool runs = grid.runs != 0 && grid.periodNs > 0;
    if (!(grid == seen_)) {
        seen_ = grid;
        if (runs && (!running_ || !startSent_)) {
            // A start (or a grid that moved before its first clock went out).
            running_ = true;
            startSent_ = false;
            moving_ = false;
            periodNs_ = grid.periodNs;
            beatNs_ = beatAtOrAfter(grid.beatNs, grid.periodNs,
                                    std::max(grid.runsFromNs + StartLeadNs, nowNs + 2 * StartBeforeNs));
            clock_ = 0;
        } else if (!runs && running_) {
            running_ = false;
            put(firstNs, Stop);
        } else if (runs) {
            moving_ = true;
            movesAtNs_ = beatAtOrAfter(grid.beatNs, grid.periodNs, nowNs);
            newPeriodNs_ = grid.periodNs;
        }
    }
    if (!running_ || frames == 0)
        return count;
    const double endNs = firstNs + (double(frames) - 0.5) * nsPerFrame;
    // Each turn sends an event, moves to a new grid or skips ahead: bounded.
    for (int turn = 0; turn < 4 * MaxEvents && count < MaxEvents; ++turn) {
        if (!startSent_) {
            const int64_t startNs = beatNs_ - StartBeforeNs;
            if (double(startNs) >= endNs)
                break;
            put(double(startNs), Start);
            startSent_ = true;
            continue;
        }
        const int64_t atNs = clockNs();
        if (moving_ && atNs >= movesAtNs_ - periodNs_ / (2 * ClocksPerBeat)) {
            moving_ = false;
            beatNs_ = movesAtNs_;
            periodNs_ = newPeriodNs_;
            clock_ = 0;
            continue;
        }
        if (double(atNs) >= endNs)
            break;
        const int64_t intervalNs = periodNs_ / ClocksPerBeat;
        if (nowNs - atNs > intervalNs / 2) {
            // A missed cycle: the clocks it held are not made up.
            const int64_t behind = (nowNs - atNs + intervalNs / 2) / intervalNs;
            advance(std::max<int64_t>(behind, 1));
            continue;
        }
        put(double(atNs), Clock);
        advance(1);
    }
    return count;
}
