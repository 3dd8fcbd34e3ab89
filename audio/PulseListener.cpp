// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PulseListener.h"

#include "audio/OnlineTempo.h"
#include "platform/shared/MonotonicClock.h"
#include "platform/shared/SeqLockCell.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// What the server hands over at a time; the ring holds seconds of it, so a
// listening thread held off by a busy machine loses nothing.
constexpr pa_usec_t FragmentUs = 20000;
constexpr size_t RingSeconds = 4;
// How often the listening thread takes what arrived.
constexpr auto TakeEvery = std::chrono::milliseconds(50);

PulseStream::Settings listenStream(ListenService::Source source)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, PulseListener::FramesPerSecond, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(-1);
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(pa_usec_to_bytes(FragmentUs, &format));
    PulseStream::Settings settings{
        "Tempo listener",
        "tempivo-listen",
        source == ListenService::Source::Desktop ? "Cannot listen to the desktop's sound"
                                                 : "Cannot listen to the microphone",
        format,
        buffer,
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                          PA_STREAM_AUTO_TIMING_UPDATE),
        0};
    settings.recordFrom =
        source == ListenService::Source::Desktop ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@";
    settings.retryRefused = true;
    return settings;
}

// Frame `frame` of everything captured was heard at `ns` (CLOCK_MONOTONIC).
struct Anchor {
    int64_t frame = 0;
    int64_t ns = 0;
};

// The program's own click: firstNs + k × periodNs.
struct ClickGrid {
    int64_t firstNs = 0;
    int64_t periodNs = 0;
};
} // namespace

struct PulseListener::Shared {
    boost::lockfree::spsc_queue<float> ring{RingSeconds * FramesPerSecond};
    SeqLockCell<Anchor> anchor;
    SeqLockCell<HeardTempo> heard;
    SeqLockCell<ClickGrid> clicks;
    std::atomic<bool> stop{false};
    std::atomic<bool> fresh{true}; // a new stream: hear it afresh
    // The mainloop thread's own.
    int64_t captured = 0;
};

namespace {
// The listening thread: takes what arrived, hears it, publishes the reading.
void hear(std::shared_ptr<PulseListener::Shared> shared)
{
    std::unique_ptr<OnlineTempo> tempo;
    int64_t startFrame = 0; // the captured frame the tracker's first sound is
    int64_t taken = 0;      // frames taken from the ring in all
    std::vector<float> block(RingSeconds * PulseListener::FramesPerSecond);
    while (!shared->stop.load()) {
        std::this_thread::sleep_for(TakeEvery);
        const size_t got = shared->ring.pop(block.data(), block.size());
        if (shared->fresh.exchange(false) || !tempo) {
            tempo = std::make_unique<OnlineTempo>(PulseListener::FramesPerSecond);
            shared->heard.store(HeardTempo{});
            startFrame = taken;
        }
        const Anchor anchor = shared->anchor.load();
        const double rate = PulseListener::FramesPerSecond;
        // Captured frame = anchor.frame + (ns - anchor.ns) × rate; the tracker's
        // seconds count from startFrame.
        const ClickGrid clicks = shared->clicks.load();
        if (clicks.periodNs > 0 && anchor.ns != 0) {
            const double frame =
                double(anchor.frame) + double(clicks.firstNs - anchor.ns) * rate / 1e9;
            tempo->leaveOutClicks((frame - double(startFrame)) / rate,
                                  double(clicks.periodNs) / 1e9);
        } else {
            tempo->leaveOutClicks(0, 0);
        }
        taken += int64_t(got);
        tempo->feed(block.data(), got);
        const OnlineTempo::Reading& reading = tempo->reading();
        HeardTempo heard;
        heard.kind = HeardTempo::Kind(reading.kind);
        heard.bpm = reading.bpm;
        heard.otherBpm = reading.otherBpm;
        heard.aubioBpm = reading.aubioBpm;
        if (reading.kind == OnlineTempo::Reading::Kind::Heard) {
            const double frame =
                double(startFrame) + reading.beatSeconds * PulseListener::FramesPerSecond;
            heard.beatNs = anchor.ns + int64_t(std::llround((frame - double(anchor.frame)) * 1e9 /
                                                            PulseListener::FramesPerSecond));
            heard.periodNs = int64_t(std::llround(reading.periodSeconds * 1e9));
        }
        shared->heard.store(heard);
    }
}
} // namespace

PulseListener::PulseListener() = default;

PulseListener::~PulseListener()
{
    stop();
}

void PulseListener::listen(Source source, std::function<void()> changed)
{
    stop();
    shared_ = std::make_shared<Shared>();
    stream_ = std::make_unique<PulseStream>(static_cast<Client&>(*this), listenStream(source));
    std::thread(hear, shared_).detach();
    stream_->open(std::move(changed));
}

void PulseListener::stop()
{
    if (stream_)
        stream_->close();
    stream_.reset();
    if (shared_)
        shared_->stop.store(true);
    shared_.reset();
}

ListenService::Status PulseListener::status() const
{
    if (!stream_)
        return {};
    const PulseStream::Status status = stream_->status();
    switch (status.state) {
    case PulseStream::State::Closed:
        return {};
    case PulseStream::State::Opening:
        return {State::Opening, {}};
    case PulseStream::State::Open:
        return {State::Listening, {}};
    case PulseStream::State::Reconnecting:
        return {State::Reconnecting, {}};
    case PulseStream::State::Failed:
        break;
    }
    const std::string reason = stream_->reason();
    return {State::Failed, status.error,
            reason.find(pa_strerror(PA_ERR_NOENTITY)) != std::string::npos};
}

HeardTempo PulseListener::heard() const
{
    return shared_ ? shared_->heard.load() : HeardTempo{};
}

void PulseListener::ignoreClicks(int64_t firstBeatNs, int64_t periodNs)
{
    if (shared_)
        shared_->clicks.store({firstBeatNs, periodNs});
}

void PulseListener::started(pa_stream*)
{
    shared_->fresh.store(true);
}

// On the mainloop thread: copied as it comes, nothing allocated.
void PulseListener::readable(pa_stream* stream, size_t)
{
    Shared& shared = *shared_;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        const size_t frames = bytes / sizeof(float);
        // The first frame read now was heard the stream's latency ago.
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
            const int64_t ago = int64_t(latency) * 1000 * (negative != 0 ? -1 : 1);
            shared.anchor.store({shared.captured, monotonicNs() - ago});
        }
        if (data != nullptr) {
            shared.ring.push(static_cast<const float*>(data), frames);
        } else { // a hole in the record: silence
            for (size_t i = 0; i < frames; ++i)
                shared.ring.push(0.0f);
        }
        shared.captured += int64_t(frames);
        pa_stream_drop(stream);
    }
}
