// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The metronome's audible click: a short tick in a sound output of its own,
// placed so that it reaches the speaker at given CLOCK_MONOTONIC moments.
//
// Opening never waits for the sound server: open() starts it and returns, and
// the output reports what became of it through status() and the `changed`
// call. Beats may be given at any time; they sound once the output is open.
// How the click sounds. The beat, the bar's accent and the ticks between
// beats keep their levels against one another whatever the sound and volume.
struct ClickVoice {
    enum class Sound { Wood, Beep, Cowbell };
    Sound sound = Sound::Wood;
    // A factor on every tick's amplitude: 1 at first, 0.25 is 12 dB down.
    double volume = 1;
    // Ticks to a beat, 1 to 4, at equal fractions of it: those between the
    // beats 12 dB below the beat's and shorter.
    int subdivision = 1;
    bool operator==(const ClickVoice&) const = default;
};

class ClickService {
public:
    enum class State {
        Closed,
        Opening,      // the first connection is being made
        Open,         // clicks reach the sound server
        Reconnecting, // the server went away after the output was open; trying again
        Failed,       // the first connection was refused or not answered (error says why)
    };
    struct Status {
        State state = State::Closed;
        std::string error;
    };

    virtual ~ClickService() = default;
    // Starts opening the output and returns at once. `changed` is called, on
    // any thread, after each change of status() until close() returns; it must
    // not wait for the caller's thread. A sound server that refuses, or does not
    // answer within 3 s, ends in Failed. Throws EMCIDeviceError when the output
    // cannot even be started. Does nothing while open.
    virtual void open(std::function<void()> changed) = 0;
    virtual Status status() const = 0;
    // Closes the output: no click sounds and `changed` is not called once this returns.
    virtual void close() = 0;
    // One click as soon as the output can sound it, then one at each
    // firstBeatNs + k × periodNs (k = 0, 1, ...) still ahead, until stop().
    virtual void follow(int64_t firstBeatNs, int64_t periodNs) = 0;
    // The same beats without the click at once.
    virtual void join(int64_t firstBeatNs, int64_t periodNs) = 0;
    // No more clicks, at once: clicks already sent to the server are taken back.
    virtual void stop() = 0;
    // The bar that the beats given by the next follow() or join() are counted
    // in: with 2 or more beats to a bar, the beat nearest downbeatNs + j × bar
    // (j any integer) and the click at once, which begins a bar, sound the
    // accented tick. 1, as at first: every beat alike.
    virtual void setBar(int beatsPerBar, int64_t downbeatNs) = 0;
    // How the beats given by the next follow() or join() sound.
    virtual void setVoice(const ClickVoice& voice) = 0;
};
