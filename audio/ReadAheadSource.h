// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioSource.h"

#include <atomic>
#include <memory>
#include <string>

// Runs a source (a file's decoder, or the MIDI synthesizer) on a thread of
// its own into a ring that is kept about a second ahead, so that a slow read
// (a cold cache, a network folder, a disk waking up) or a slow render never
// reaches the sound. Everything the decoder does happens on that thread: the
// first samples, every rewind, and its end. render() only takes samples out of
// the ring: it never reads the file, locks or allocates, and may run on the
// audio thread.
//
// Threads: render() is the ring's one consumer, the reader thread its one
// producer. rewind(), setLooping() and the queries may come from any one
// other thread; rewind() only while render() does not run. The reader
// thread is never joined: it ends on its own once this is destroyed, with
// the decoder, after the read or render under way.
class ReadAheadSource final : public AudioSource {
public:
    // Starts the reader, which makes a short prefill before render() gives
    // anything but silence; `looping` as setLooping() would set it before.
    explicit ReadAheadSource(std::unique_ptr<AudioSource> decoder, bool looping = false);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    // Fewer frames than asked only once the decoder has ended (or failed) and
    // all it gave has been taken; silence while the prefill after the start
    // or a rewind is not ready, and when the ring ran dry before the end.
    size_t render(float* out, size_t frames) override;
    // Asks the reader to go back to the start and returns at once; render()
    // gives silence until the prefill from the start is in.
    void rewind() override;
    // While on, the decoder's end is followed at once by its start, sample
    // for sample, for as long as it stays on. An end the reader has already
    // passed stays an end.
    void setLooping(bool on) override;
    // The prefill since the start or the last rewind is in.
    bool ready() const override;
    // The decoder's length, known once the reader has looped once.
    uint64_t loopFrames() const override;
    // Blocks in which the ring ran dry before the end, since the start.
    size_t underruns() const;
    // The decoder threw (a SoundFont that does not load, say): empty until
    // then. The medium then ends as if it had ended there.
    std::string failure() const override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    const int rate_;
    const int channels_;
};
