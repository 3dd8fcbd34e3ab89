// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

// The time of a sound server's frames, from the times its cycles woke at.
// A cycle can wake late (a busy machine) but never early, so the frames' time
// follows the earliest wake-ups: each cycle's frame-to-time offset is kept
// when it is the lowest yet, and the kept one may rise by 200 ppm of the
// elapsed time, so that a sound card's clock running slower than the system's
// is still followed. Should every cycle of 32 in a row wake more than 3 ms
// after the kept offset, the server's frames have moved later (a stall it did
// not make up): the earliest of those 32 becomes the offset, unless the clock
// is made to keep the frames' own spacing (for taps, whose intervals are the
// tempo: a server that lags the system's clock steadily would otherwise step
// a tap sequence by 3 ms now and then). Frames are counted in 64 bits across
// the 32-bit wrap.
//
// Plain arithmetic, no allocation: safe in a real-time callback.
class FrameClock {
public:
    FrameClock() = default;
    explicit FrameClock(bool followsMoves) : followsMoves_(followsMoves) {}

    // A cycle that starts at `frame` (the server's 32-bit count) woke at
    // `wokeUs`.
    void cycle(uint32_t frame, int64_t wokeUs, double sampleRate) noexcept
    {
        usPerFrame_ = 1e6 / sampleRate;
        const uint64_t elapsed = started_ ? uint32_t(frame - last_) : 0;
        frames_ += elapsed;
        last_ = frame;
        const double offset = double(wokeUs) - double(frames_) * usPerFrame_;
        const double allowed = offsetUs_ + double(elapsed) * usPerFrame_ * 2e-4;
        offsetUs_ = started_ ? std::min(offset, allowed) : offset;
        started_ = true;
        windowMinUs_ = windowCycles_ == 0 ? offset : std::min(windowMinUs_, offset);
        if (++windowCycles_ == WindowCycles) {
            if (followsMoves_ && windowMinUs_ > offsetUs_ + MovedUs)
                offsetUs_ = windowMinUs_;
            windowCycles_ = 0;
        }
    }

    // The time of a frame `offset` frames into the cycle last given.
    int64_t timeUs(uint32_t offset) const noexcept { return int64_t(exactTimeUs(offset)); }
    double exactTimeUs(uint32_t offset) const noexcept
    {
        return offsetUs_ + double(frames_ + offset) * usPerFrame_;
    }

private:
    static constexpr int WindowCycles = 32;
    static constexpr double MovedUs = 3000;
    bool followsMoves_ = true;
    bool started_ = false;
    int windowCycles_ = 0;
    double windowMinUs_ = 0;
    uint32_t last_ = 0;
    uint64_t frames_ = 0; // since the first cycle
    double usPerFrame_ = 0;
    double offsetUs_ = 0;
};
