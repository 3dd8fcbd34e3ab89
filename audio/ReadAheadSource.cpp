// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadAheadSource.h"

#include <algorithm>
#include <chrono>

namespace {

// About 85 ms at 48 kHz: large enough that a read costs little per sample,
// small enough that the ring is topped up in even steps.
constexpr size_t kChunkFrames = 4096;

// The ring holds a second beyond one chunk; the reader tops it up this often,
// so it stays well over half a second ahead unless the file stalls.
constexpr std::chrono::milliseconds kReaderPeriod{20};

// Far more than a second of any layout the output plays (8 channels at
// 384 kHz take 12 MiB); a header claiming a thousand channels or a rate of
// billions gets a shorter ring rather than the memory.
constexpr size_t kMaxRingBytes = 32 << 20;

size_t ringFrames(int rate, int channels)
{
    size_t bounded = kMaxRingBytes / (sizeof(float) * size_t(channels));
    return std::max(std::min(size_t(rate) + kChunkFrames, bounded), 2 * kChunkFrames);
}

} // namespace

ReadAheadSource::ReadAheadSource(std::unique_ptr<AudioSource> decoder)
    : decoder_(std::move(decoder)), rate_(decoder_->rate()), channels_(decoder_->channels()),
      chunk_(kChunkFrames * size_t(channels_)),
      ring_(ringFrames(rate_, channels_) * size_t(channels_))
{
    start();
}

ReadAheadSource::~ReadAheadSource()
{
    stop();
}

void ReadAheadSource::start()
{
    // Full before play: the reader thread may be slow to get going.
    topUp();
    quit_ = false;
    reader_ = std::thread(&ReadAheadSource::readerLoop, this);
}

void ReadAheadSource::stop()
{
    if (!reader_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    reader_.join();
}

void ReadAheadSource::rewind()
{
    stop();
    ring_.reset();
    ended_.store(false);
    decoder_->rewind();
    start();
}

bool ReadAheadSource::topUp()
{
    if (ended_.load(std::memory_order_relaxed))
        return false;
    while (ring_.write_available() >= chunk_.size()) {
        size_t got = decoder_->render(chunk_.data(), kChunkFrames);
        ring_.push(chunk_.data(), got * size_t(channels_));
        if (got < kChunkFrames) {
            ended_.store(true, std::memory_order_release);
            return false;
        }
    }
    return true;
}

void ReadAheadSource::readerLoop()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        lock.unlock();
        bool more = topUp();
        lock.lock();
        if (more)
            wake_.wait_for(lock, kReaderPeriod, [this] { return quit_; });
        else
            wake_.wait(lock, [this] { return quit_; });
    }
}

size_t ReadAheadSource::render(float* out, size_t frames)
{
    // Read before taking: once the end is seen, everything before it is in the ring.
    bool ended = ended_.load(std::memory_order_acquire);
    size_t wanted = frames * size_t(channels_);
    size_t got = ring_.pop(out, wanted);
    if (got == wanted || ended)
        return got / size_t(channels_);
    underruns_.fetch_add(1, std::memory_order_relaxed);
    std::fill(out + got, out + wanted, 0.0f);
    return frames;
}
