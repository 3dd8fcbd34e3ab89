// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

// When frame 0 of a medium's pass reaches the speaker, on CLOCK_MONOTONIC,
// from the output's callback: each callback's time, less the frames of the
// pass already rendered, plus the way from the callback to the speaker, tells
// it. A callback woken late tells a later time than the truth, so the
// earliest of the last quarter to half second is taken: it follows a sound
// card whose clock runs apart from the system's, and a pass that the output
// had to hold back (an underrun moves all that follows), within half a second.
//
// Threads: rendered() is called on the output's callback thread only, with
// no lock and no allocation; configure() and restart() while the callback
// does not run (the device paused); startNs() from any thread.
class PassClock {
public:
    PassClock() = default;
    PassClock(int rate, int64_t latencyNs) { configure(rate, latencyNs); }

    // `rate`: the device's frames per second; `latencyNs`: from the
    // callback's start to the speaker for the first frame it renders. Called
    // while the callback does not run (the device paused), as restart() is.
    void configure(int rate, int64_t latencyNs)
    {
        rate_ = rate;
        latencyNs_ = latencyNs;
    }

    void restart()
    {
        frames_ = 0;
        blockFrames_ = 0;
        blockMin_ = lastBlockMin_ = kNone;
        startNs_.store(kNone, std::memory_order_relaxed);
    }

    // A callback at `nowNs` renders the pass's next `frames` frames.
    void rendered(int64_t nowNs, uint64_t frames)
    {
        const int64_t estimate = nowNs + latencyNs_ - int64_t(frames_ * 1000000000 / uint64_t(rate_));
        frames_ += frames;
        blockMin_ = std::min(blockMin_, estimate);
        startNs_.store(std::min(blockMin_, lastBlockMin_), std::memory_order_relaxed);
        blockFrames_ += frames;
        if (blockFrames_ >= uint64_t(rate_) / 4) {
            lastBlockMin_ = blockMin_;
            blockMin_ = kNone;
            blockFrames_ = 0;
        }
    }

    std::optional<int64_t> startNs() const
    {
        const int64_t start = startNs_.load(std::memory_order_relaxed);
        return start == kNone ? std::nullopt : std::optional<int64_t>(start);
    }

private:
    static constexpr int64_t kNone = INT64_MAX;
    int rate_ = 48000;
    int64_t latencyNs_ = 0;
    // The callback's own: the pass's frames, and the earliest estimate of
    // this quarter second and of the one before.
    uint64_t frames_ = 0;
    uint64_t blockFrames_ = 0;
    int64_t blockMin_ = kNone;
    int64_t lastBlockMin_ = kNone;
    std::atomic<int64_t> startNs_{kNone};
};
