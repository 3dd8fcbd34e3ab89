// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a media device reports when asked for its mode. Only Stopped is ever tested.
enum class MediaMode : uint8_t {
    NotReady = 0,
    Stopped = 1,
    Playing = 2,
    Recording = 3,
    Seeking = 4,
    Paused = 5,
    Open = 6,
};

// The device behind the media player: opens one file at a time by its path.
class MediaService {
public:
    virtual ~MediaService() = default;
    // Opens `path` and blocks until it is ready to play. Throws EMCIDeviceError
    // with a clear text when it cannot; then nothing is open.
    virtual void open(const std::string& path) = 0;
    // Starts playing the open medium from its start and returns at once. Failures
    // are not reported: the device then reports Stopped.
    virtual void play() = 0;
    // Closes the open device, if any. Returns false when the device refused to close.
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;
    // Stopped only once an opened medium has played to its end (sound still
    // queued included) or refused to play; never Stopped while nothing is open.
    // A medium that failed after open returned (its sound output could not be
    // opened, say) is reported here once, as EMCIDeviceError, and closed.
    virtual MediaMode mode() = 0;
    // When frame 0 of the medium's current pass reaches the speaker (or
    // reached it: a time in the past while it plays), in CLOCK_MONOTONIC
    // nanoseconds, the output's latency included. Nothing until the pass's
    // first sound is on its way, nor once the medium is closed. Cheap: it
    // never waits, so the beat may ask it on every tick.
    virtual std::optional<int64_t> passStartNs() const = 0;
    // While on, a medium plays again from its start at its end, without a gap
    // (a device that cannot loop ignores it).
    virtual void setSeamlessRepeat(bool) {}
};
