// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What is heard of the sound that plays: the tempo and the beat.
struct HeardTempo {
    enum class Kind : int64_t {
        Listening,    // nothing told yet
        Heard,        // a steady beat at `bpm`
        NoSteadyBeat, // speech, noise or silence
    };
    Kind kind = Kind::Listening;
    double bpm = 0;
    double otherBpm = 0; // a related level nearly as likely, or 0
    // A beat heard last (CLOCK_MONOTONIC, when it reached the speaker or the
    // microphone) and the beat's length; 0 when not known.
    int64_t beatNs = 0;
    int64_t periodNs = 0;
    double aubioBpm = 0; // aubio's own running estimate, for comparison
};

// Listening to the desktop's sound (the default output's monitor) or to the
// microphone (the default input), on threads of the sound module's: the
// window never waits for it. Nothing heard is kept.
class ListenService {
public:
    enum class Source { Desktop, Microphone };
    enum class State {
        Closed,
        Opening,      // the first connection is being made
        Listening,    // sound arrives
        Reconnecting, // the server went away while listening; trying again
        Failed,       // refused or not answered (error says why)
    };
    struct Status {
        State state = State::Closed;
        std::string error;         // while Failed: the reason
        bool noSuchDevice = false; // while Failed: the server has no such source
    };

    virtual ~ListenService() = default;
    // Starts listening to `source` and returns at once, ending what was
    // listened to before. `changed` is called, on any thread, after each
    // change of status() until stop() returns. Throws EMCIDeviceError when
    // listening cannot even be started.
    virtual void listen(Source source, std::function<void()> changed) = 0;
    // Stops listening: the stream is closed (a microphone is let go) and
    // `changed` is not called once this returns.
    virtual void stop() = 0;
    virtual Status status() const = 0;
    // What was heard, as of the last second; any thread, without waiting.
    virtual HeardTempo heard() const = 0;
    // The program's own click sounds at firstBeatNs + k × periodNs
    // (CLOCK_MONOTONIC, at the speaker): what is heard around those moments
    // is left out, so the click is not taken for the music's beat. periodNs
    // 0: no click. Any time while listening.
    virtual void ignoreClicks(int64_t firstBeatNs, int64_t periodNs) = 0;
};
