// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioSource.h"

#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs a source (a file's decoder, or the MIDI synthesizer) on a thread of
// its own into a ring that is kept about a second ahead, so that a slow read
// (a cold cache, a network folder, a disk waking up) or a slow render never
// reaches the sound. render() only takes samples out of the ring: it never
// reads the file, locks or allocates, and may run on the audio thread.
//
// Threads: render() is the ring's one consumer, the reader thread its one
// producer. The constructor and rewind() run while render() does not.
class ReadAheadSource final : public AudioSource {
public:
    // Fills the ring before it returns, so that play starts without waiting
    // for the reader.
    explicit ReadAheadSource(std::unique_ptr<AudioSource> decoder);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    // Fewer frames than asked only once the decoder has ended and all it gave
    // has been taken; a ring that ran dry before then gives silence.
    size_t render(float* out, size_t frames) override;
    void rewind() override;
    // Blocks in which the ring ran dry before the end, since the start.
    size_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    void start();
    void stop();
    void readerLoop();
    // Reads into the ring while it has room for a whole chunk; false at the end.
    bool topUp();

    std::unique_ptr<AudioSource> decoder_;
    const int rate_;
    const int channels_;
    std::vector<float> chunk_; // the reader's, between the decoder and the ring
    boost::lockfree::spsc_queue<float> ring_;
    std::atomic<bool> ended_{false}; // set after the decoder's last samples are in the ring
    std::atomic<size_t> underruns_{0};

    std::mutex mutex_; // the reader's sleep; never touched by render()
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread reader_;
};
