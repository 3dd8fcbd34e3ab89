// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioSource.h"

#include <cstddef>
#include <cstdint>

// The step between a medium's source and the sound output, free of any sound
// backend: it takes the source's frames as they are (the output's stream has
// the source's own rate and channels), makes every sample that is not finite
// silence and clamps the rest to full scale, and counts the pass's frames so
// that the output knows where the medium ended and where its current pass
// began (a seamless loop starts a new pass at each wrap).
//
// Threads: fill() on the output's writing thread only, with no lock and no
// allocation; restart() while fill() does not run.
class PlayerFeed {
public:
    explicit PlayerFeed(AudioSource& source) : source_(source) {}

    // A new pass from the medium's start: nothing taken yet.
    void restart()
    {
        taken_ = 0;
        ended_ = false;
    }

    // Writes `frames` frames of the source's channels into `out`; returns how
    // many are the medium's. Fewer than asked once the medium has ended (the
    // rest is silence), none after that.
    size_t fill(float* out, size_t frames);

    bool ended() const { return ended_; }
    // Frames of the medium taken since restart(), loops included.
    uint64_t taken() const { return taken_; }
    // Where, among the frames taken, the pass of the last one taken began:
    // 0 until a seamless loop has wrapped.
    uint64_t passStart() const;

private:
    AudioSource& source_;
    uint64_t taken_ = 0;
    bool ended_ = false;
};
