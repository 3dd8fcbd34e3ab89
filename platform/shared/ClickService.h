#pragma once

#include <cstdint>

// The metronome's audible click: a short tick in a sound output of its own,
// placed so that it reaches the speaker at given CLOCK_MONOTONIC moments.
class ClickService {
public:
    virtual ~ClickService() = default;
    // Opens the output; throws EMCIDeviceError with the reason when none can be opened.
    virtual void open() = 0;
    // Closes the output: no click sounds once this returns.
    virtual void close() = 0;
    // One click as soon as the output can sound it, then one at each
    // firstBeatNs + k × periodNs (k = 0, 1, ...) still ahead, until stop().
    virtual void follow(int64_t firstBeatNs, int64_t periodNs) = 0;
    // The same beats without the click at once.
    virtual void join(int64_t firstBeatNs, int64_t periodNs) = 0;
    // No more clicks, at once.
    virtual void stop() = 0;
};
