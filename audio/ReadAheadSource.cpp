// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ReadAheadSource.h"

#include <algorithm>
#include <boost/lockfree/spsc_queue.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// About 85 ms at 48 kHz: large enough that a read costs little per sample,
// small enough that the ring is topped up in even steps.
constexpr size_t kChunkFrames = 4096;

// What is read before play starts, after the start and after each rewind:
// some half a second at 48 kHz, made in a few milliseconds for a file and
// some tens for a dense song, so the first sound waits little and the
// reader is well ahead when the ring starts to empty.
constexpr size_t kPrefillChunks = 6;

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

// A float file may hold NaN or infinities (a broken encoder, a damaged
// file): they become silence here, before a resampler can smear them.
void silenceWhatIsNotFinite(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}

} // namespace

// What the reader thread and the owner share; the thread keeps it alive
// until it ends.
struct ReadAheadSource::Shared {
    Shared(std::unique_ptr<AudioSource> source)
        : decoder(std::move(source)), channels(size_t(decoder->channels())),
          chunk(kChunkFrames * channels),
          ring(ringFrames(decoder->rate(), decoder->channels()) * channels)
    {
    }

    std::unique_ptr<AudioSource> decoder; // the reader thread's alone
    const size_t channels;
    std::vector<float> chunk; // between the decoder and the ring
    boost::lockfree::spsc_queue<float> ring;
    bool started = false; // the reader's: the decoder has been read from

    // Starts and rewinds asked for, and the last one the reader has made
    // its prefill for: render() takes from the ring only while they agree.
    std::atomic<uint64_t> wanted{1};
    std::atomic<uint64_t> served{0};
    std::atomic<bool> ended{false}; // the decoder's last samples are in the ring
    std::atomic<bool> endTaken{false}; // render() has given the end
    std::atomic<bool> looping{false};
    std::atomic<bool> failed{false};
    std::string failure; // written once, before `failed`
    std::atomic<size_t> underruns{0};
    // The decoder's frames since its start, until the first loop tells its length.
    uint64_t readFrames = 0; // the reader's
    std::atomic<uint64_t> loopFrames{0};

    std::mutex mutex; // the reader's sleep; never touched by render()
    std::condition_variable wake;
    bool quit = false;

    bool rewindAsked() const { return wanted.load() != served.load(); }
    // Looping was turned on after the reader reached the end, which render()
    // has not given yet: the reader goes on from the start.
    bool loopAsked() const
    {
        return ended.load() && looping.load() && !endTaken.load() && !failed.load();
    }

    static void run(const std::shared_ptr<Shared>& self)
    {
        std::unique_lock lock(self->mutex);
        while (!self->quit) {
            lock.unlock();
            bool more = self->work();
            lock.lock();
            auto woken = [&] { return self->quit || self->rewindAsked() || self->loopAsked(); };
            if (more)
                self->wake.wait_for(lock, kReaderPeriod, woken);
            else
                self->wake.wait(lock, woken);
        }
        lock.unlock();
        // Made here, ended here: a decoder may hold what its own thread took.
        self->decoder.reset();
    }

    // A prefill when a start or rewind is asked for, then a top-up; false
    // once there is nothing more to read until the next rewind.
    bool work()
    {
        if (failed.load()) {
            served.store(wanted.load(), std::memory_order_release);
            return false;
        }
        try {
            const uint64_t asked = wanted.load(std::memory_order_acquire);
            if (asked != served.load(std::memory_order_relaxed)) {
                if (started) {
                    ring.reset();
                    decoder->rewind();
                }
                readFrames = 0;
                started = true;
                ended.store(false, std::memory_order_relaxed);
                endTaken.store(false, std::memory_order_relaxed);
                topUp(kPrefillChunks);
                served.store(asked, std::memory_order_release);
            }
            return topUp(SIZE_MAX);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "The sound could not be made";
        }
        failed.store(true, std::memory_order_release);
        ended.store(true, std::memory_order_release);
        served.store(wanted.load(), std::memory_order_release);
        return false;
    }

    // Reads into the ring while it has room for a whole chunk, at most
    // `chunks` of them; false at the end.
    bool topUp(size_t chunks)
    {
        if (loopAsked())
            return loopOn();
        if (ended.load(std::memory_order_relaxed))
            return false;
        for (size_t n = 0; n < chunks && ring.write_available() >= chunk.size(); ++n) {
            size_t got = readChunk();
            silenceWhatIsNotFinite(chunk.data(), got * channels);
            ring.push(chunk.data(), got * channels);
            if (got < kChunkFrames) {
                ended.store(true, std::memory_order_release);
                return false;
            }
        }
        return true;
    }

    // The start after the end already in the ring: pushed before the end is
    // taken back, so that render() either gives the end (and the medium has
    // ended) or finds the next pass behind it.
    bool loopOn()
    {
        if (ring.write_available() < chunk.size())
            return true;
        if (loopFrames.load(std::memory_order_relaxed) == 0)
            loopFrames.store(readFrames, std::memory_order_release);
        readFrames = 0;
        decoder->rewind();
        size_t got = readChunk();
        silenceWhatIsNotFinite(chunk.data(), got * channels);
        ring.push(chunk.data(), got * channels);
        if (got < kChunkFrames)
            return false; // an empty medium stays ended
        ended.store(false, std::memory_order_release);
        return true;
    }

    // A chunk of the decoder's frames; while looping, its end is followed by
    // its start in the same chunk. Fewer frames only at the end.
    size_t readChunk()
    {
        size_t got = 0;
        bool fromStart = false;
        while (got < kChunkFrames) {
            size_t n = decoder->render(chunk.data() + got * channels, kChunkFrames - got);
            got += n;
            readFrames += n;
            if (got == kChunkFrames || !looping.load(std::memory_order_relaxed))
                break;
            if (n == 0 && fromStart)
                break; // nothing from the start either: an empty medium
            // Published before the frames of the next pass reach the ring.
            if (loopFrames.load(std::memory_order_relaxed) == 0)
                loopFrames.store(readFrames, std::memory_order_release);
            readFrames = 0;
            decoder->rewind();
            fromStart = true;
        }
        return got;
    }
};

ReadAheadSource::ReadAheadSource(std::unique_ptr<AudioSource> decoder, bool looping)
    : rate_(decoder->rate()), channels_(decoder->channels())
{
    shared_ = std::make_shared<Shared>(std::move(decoder));
    shared_->looping.store(looping);
    std::thread(&Shared::run, shared_).detach();
}

ReadAheadSource::~ReadAheadSource()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->wake.notify_one();
}

void ReadAheadSource::rewind()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wanted.fetch_add(1);
    }
    shared_->wake.notify_one();
}

void ReadAheadSource::setLooping(bool on)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->looping.store(on);
    }
    shared_->wake.notify_one();
}

bool ReadAheadSource::ready() const
{
    return shared_->served.load(std::memory_order_acquire) == shared_->wanted.load();
}

uint64_t ReadAheadSource::loopFrames() const
{
    return shared_->loopFrames.load(std::memory_order_acquire);
}

size_t ReadAheadSource::underruns() const
{
    return shared_->underruns.load(std::memory_order_relaxed);
}

std::string ReadAheadSource::failure() const
{
    return shared_->failed.load(std::memory_order_acquire) ? shared_->failure : std::string();
}

size_t ReadAheadSource::render(float* out, size_t frames)
{
    Shared& s = *shared_;
    const size_t wanted = frames * size_t(channels_);
    if (s.served.load(std::memory_order_acquire) != s.wanted.load(std::memory_order_relaxed)) {
        std::fill(out, out + wanted, 0.0f);
        return frames;
    }
    // Read before taking: once the end is seen, everything before it is in the ring.
    bool ended = s.ended.load(std::memory_order_acquire);
    size_t got = s.ring.pop(out, wanted);
    if (got == wanted)
        return frames;
    if (ended) {
        s.endTaken.store(true);
        return got / size_t(channels_);
    }
    s.underruns.fetch_add(1, std::memory_order_relaxed);
    std::fill(out + got, out + wanted, 0.0f);
    return frames;
}
