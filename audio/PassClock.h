// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// When frame 0 of a medium's pass reaches the speaker, on CLOCK_MONOTONIC,
// from the output's callback: each callback's time, less the frames of the
// pass already rendered, plus the way from the callback to the speaker, tells
// it. A callback woken late (a busy machine) tells a later time than the
// truth, never an earlier one, so the earliest estimate is kept; it is let
// creep later by a thousandth of the time played, so that a sound card whose
// clock runs slower than the system's is followed.
//
// Threads: rendered() is called on the output's callback thread only, with
// no lock and no allocation; restart() while the callback does not run
// (the device paused); startNs() from any thread.
class PassClock {
public:
    // `rate`: the device's frames per second; `latencyNs`: from the
    // callback's start to the speaker for the first frame it renders.
    PassClock(int rate, int64_t latencyNs) : rate_(rate), latencyNs_(latencyNs) {}

    void restart()
    {
        frames_ = 0;
        startNs_.store(kNone, std::memory_order_relaxed);
    }

    // A callback at `nowNs` renders the pass's next `frames` frames.
    void rendered(int64_t nowNs, uint64_t frames)
    {
        const int64_t estimate = nowNs + latencyNs_ - int64_t(frames_ * 1000000000 / uint64_t(rate_));
        const int64_t kept = startNs_.load(std::memory_order_relaxed);
        const int64_t creep = int64_t(frames * 1000000 / uint64_t(rate_)); // 1/1000 of the frames' time
        startNs_.store(kept == kNone || estimate < kept + creep ? estimate : kept + creep,
                       std::memory_order_relaxed);
        frames_ += frames;
    }

    std::optional<int64_t> startNs() const
    {
        const int64_t start = startNs_.load(std::memory_order_relaxed);
        return start == kNone ? std::nullopt : std::optional<int64_t>(start);
    }

private:
    static constexpr int64_t kNone = INT64_MIN;
    const int rate_;
    const int64_t latencyNs_;
    uint64_t frames_ = 0; // the callback's own
    std::atomic<int64_t> startNs_{kNone};
};
