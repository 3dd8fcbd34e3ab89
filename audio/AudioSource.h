// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A decoder that the output's callback pulls interleaved float samples from.
// render() and rewind() are called from one thread at a time: the audio
// thread, or a reader thread for a source that reads a file.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Writes up to `frames` frames; fewer means the medium ended in this call.
    virtual size_t render(float* out, size_t frames) = 0;
    // Back to the start, so that the next render() plays from there.
    virtual void rewind() = 0;
    // A source that plays on while the output asks (one read ahead on a
    // thread) may loop, and may fail after its start: then this says why
    // and render() has ended. Others neither loop nor fail late.
    virtual void setLooping(bool) {}
    // Its first samples since the start or the last rewind are at hand.
    virtual bool ready() const { return true; }
    virtual std::string failure() const { return {}; }
    // The medium's length in frames once a loop has wrapped to its start
    // (render() then goes on with the next pass); 0 before.
    virtual uint64_t loopFrames() const { return 0; }
};
