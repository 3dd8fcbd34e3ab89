// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/MidiClockIn.h"

#include <cmath>

namespace {
// Turns MIDI clock bytes into a beat time, a beat length and a running flag. feed() acts on
// real-time bytes at once and gathers song position data; clockAt() rings up each clock's time
// and, on a beat, refreshes clock_ with the length from slopePeriodNs(). State lasts between
// calls, so a message may be split across them.
constexpr uint8_t Clock = 0xF8;
constexpr uint8_t Start = 0xFA;
constexpr uint8_t Continue = 0xFB;
constexpr uint8_t Stop = 0xFC;
constexpr uint8_t SongPosition = 0xF2;
// A song position counts sixteenth notes: six clocks each.
constexpr int64_t ClocksPerSixteenth = 6;
constexpr int64_t GapNs = 2000000000;
} // namespace

bool MidiClockIn::feed(const uint8_t* bytes, size_t size, int64_t atNs) noexcept
{
    bool changed = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0xF8) {
            if (byte == Clock) {
                changed = clockAt(atNs) || changed;
            } else if (byte == Start || byte == Continue) {
                // The stored position is used once: a second Continue without a new one counts
                // from 0.
                position_ = byte == Start ? 0 : songPosition_;
                songPosition_ = 0;
                starting_ = true;
            } else if (byte == Stop) {
                starting_ = false;
                changed = changed || clock_.runs != 0;
                clock_.runs = 0;
            }
            continue; // real time: leaves the message around it as it was
        }
        if (byte & 0x80) {
            positionBytes_ = byte == SongPosition ? 2 : 0;
            continue;
        }
        if (positionBytes_ == 2) {
            positionLow_ = byte;
            positionBytes_ = 1;
        } else if (positionBytes_ == 1) {
            // Low seven bits come first: bytes 4 and 1 give 4 + 128 = 132 sixteenths, or 792
            // clocks.
            songPosition_ = (positionLow_ | int64_t(byte) << 7) * ClocksPerSixteenth;
            positionBytes_ = 0;
        }
    }
    return changed;
}

bool MidiClockIn::clockAt(int64_t atNs) noexcept
{
    if (kept_ > 0 && atNs - times_[size_t((next_ + Kept - 1) % Kept)] > GapNs)
        kept_ = 0;
    times_[size_t(next_)] = atNs;
    next_ = (next_ + 1) % Kept;
    kept_ = kept_ < Kept ? kept_ + 1 : Kept;
    // Tested before counting, so the first clock after Start is a beat. Continuing at position 6,
    // the 19th clock is the first beat.
    const bool onBeat = position_ % ClocksPerBeat == 0;
    ++position_;
    if (!onBeat)
        return false;
    clock_.beatNs = atNs;
    clock_.periodNs = slopePeriodNs();
    if (starting_) {
        starting_ = false;
        clock_.runs = 1;
    }
    return true;
}

// Least squares over the kept clocks: the time per clock, times 24.
int64_t MidiClockIn::slopePeriodNs() const noexcept
{
    if (kept_ < 2)
        return clock_.periodNs;
    const int64_t newest = times_[size_t((next_ + Kept - 1) % Kept)];
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (int i = 0; i < kept_; ++i) {
        const double x = double(i);
        // Oldest first: with next_ 10 and three kept, slots 7, 8 and 9. Times relative to the
        // newest keep the sums small.
        const double y = double(times_[size_t((next_ + Kept - kept_ + i) % Kept)] - newest);
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double n = double(kept_);
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    // Clocks all carrying one time give slope 0; the previous length then stays.
    if (!(slope > 0) || !std::isfinite(slope))
        return clock_.periodNs;
    return std::llround(slope * ClocksPerBeat);
}
