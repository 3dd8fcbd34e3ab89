// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PulseClickOutput.h"

#include "platform/shared/MonotonicClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
// Queued on the server. The server's main thread, which takes the stream's data
// in, is not a real-time one: with both cores busy it left a 100 ms queue dry
// three runs in four (40 s each), and with four busy loops per core beside
// other work a 250 ms one 21 times in ten minutes, losing the 9 clicks that
// fell into those gaps. A new beat takes effect in the queue at once
// (takeBackQueued), so a long one costs nothing but memory (190 KiB).
constexpr pa_usec_t TargetLatencyUs = 1000000;
// The sink's own latency follows the smallest request among its streams: with
// early requests, this one asks for its request size.
constexpr pa_usec_t RequestUs = 5000;
// Below the timer's thread: the beat's deadline matters more than a refill.
constexpr int RealtimePriority = 9;
// What a write needs to reach the server before the sink reads what it replaces.
constexpr int64_t TakeBackMarginNs = 3000000;

PulseStream::Settings clickStream()
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, PulseClickOutput::FramesPerSecond, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(TargetLatencyUs, &format));
    // Should the queue run dry all the same, the server plays silence and reads
    // on, instead of waiting to fill it again: the stream keeps its time and
    // the clicks after the gap stay on the beat (with the default, a gap moved
    // every later click by the 5-85 ms the server waited).
    buffer.prebuf = 0;
    buffer.minreq = uint32_t(pa_usec_to_bytes(RequestUs, &format));
    buffer.fragsize = uint32_t(-1);
    return {"Metronome click",
            "tempivo-click",
            "No sound output for the click",
            format,
            buffer,
            pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS),
            RealtimePriority};
}
} // namespace

PulseClickOutput::PulseClickOutput() : stream_(*this, clickStream()) {}

PulseClickOutput::~PulseClickOutput()
{
    close();
}

void PulseClickOutput::open(std::function<void()> changed)
{
    stream_.open(std::move(changed));
}

ClickService::Status PulseClickOutput::status() const
{
    const PulseStream::Status status = stream_.status();
    switch (status.state) {
    case PulseStream::State::Closed:
        return {State::Closed, {}};
    case PulseStream::State::Opening:
        return {State::Opening, {}};
    case PulseStream::State::Open:
        return {State::Open, {}};
    case PulseStream::State::Reconnecting:
        return {State::Reconnecting, {}};
    case PulseStream::State::Failed:
        break;
    }
    return {State::Failed, status.error};
}

void PulseClickOutput::close()
{
    stream_.close();
    track_.stop();
}

void PulseClickOutput::follow(int64_t firstBeatNs, int64_t periodNs)
{
    track_.follow(firstBeatNs, periodNs, true);
    stream_.wake();
}

void PulseClickOutput::join(int64_t firstBeatNs, int64_t periodNs)
{
    track_.follow(firstBeatNs, periodNs, false);
    stream_.wake();
}

void PulseClickOutput::stop()
{
    track_.stop();
    stream_.wake();
}

void PulseClickOutput::setBar(int beatsPerBar, int64_t downbeatNs)
{
    track_.setBar(beatsPerBar, downbeatNs);
}

void PulseClickOutput::setVoice(const ClickVoice& voice)
{
    track_.setVoice(voice);
}

void PulseClickOutput::started(pa_stream*)
{
    clock_ = SpeakerClock(FramesPerSecond);
    framesWritten_ = 0;
    sinkLatencyNs_ = 0;
    lastTimingRequest_ = 0;
    track_.restart();
}

// The server's own figures, not libpulse's interpolation between them: with a
// second stream playing, the interpolated latency wandered by ±10 ms over
// seconds, the raw reports by less than a millisecond.
void PulseClickOutput::timingUpdated(pa_stream* stream)
{
    if (auto heard = PulseStream::heard(stream, sizeof(float), sinkLatencyNs_))
        clock_.observe(heard->frame, heard->ns);
}

bool PulseClickOutput::woken(pa_stream* stream)
{
    takeBackQueued(stream);
    return true;
}

bool PulseClickOutput::writable(pa_stream* stream, size_t bytes)
{
    takeBackQueued(stream);
    framesWritten_ += render(stream, framesWritten_, int64_t(bytes / sizeof(float)),
                             PA_SEEK_RELATIVE);
    PulseStream::askForTiming(stream, lastTimingRequest_);
    return true;
}

// A new beat, in what is queued on the server. The sink reads a frame at the
// latest its configured latency before the frame is heard: what is heard later
// than that, and a margin for the write's way, is rendered again.
void PulseClickOutput::takeBackQueued(pa_stream* stream)
{
    if (!track_.changed() || !clock_.known())
        return;
    const auto earliest = int64_t(
        std::ceil(clock_.frameAt(monotonicNs() + sinkLatencyNs_ + TakeBackMarginNs)));
    const auto click = int64_t(track_.longestClick());
    if (earliest + click >= framesWritten_)
        return; // too little queued: the next write brings the beat
    int64_t from = earliest;
    if (const ClickTrack::Click now = track_.takeChange(); now.wave != nullptr) {
        clickAtReadIndex(stream, now);
        from += click; // before it, what is queued stays
    }
    track_.rewind(from);
    render(stream, from, framesWritten_ - from, PA_SEEK_ABSOLUTE);
}

// The server places it at the frame it reads next, whatever its sink: the
// earliest a click can sound. The write that follows puts the stream's end back.
void PulseClickOutput::clickAtReadIndex(pa_stream* stream, const ClickTrack::Click& click)
{
    const std::vector<float>& wave = *click.wave;
    void* data = nullptr;
    size_t bytes = wave.size() * sizeof(float);
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr)
        return;
    bytes = std::min(bytes, wave.size() * sizeof(float));
    auto* out = static_cast<float*>(data);
    for (size_t n = 0; n < bytes / sizeof(float); ++n)
        out[n] = wave[n] * click.gain;
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE_ON_READ);
}

// Into libpulse's own buffers (pa_stream_begin_write), which it takes from its
// memory pool: no copy, and no allocation of ours. Returns the frames written.
int64_t PulseClickOutput::render(pa_stream* stream, int64_t firstFrame, int64_t frames,
                                 pa_seek_mode_t seek)
{
    int64_t written = 0;
    while (written < frames) {
        void* data = nullptr;
        size_t bytes = size_t(frames - written) * sizeof(float);
        if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr)
            break;
        const auto count = std::min(int64_t(bytes / sizeof(float)), frames - written);
        auto* out = static_cast<float*>(data);
        std::memset(out, 0, size_t(count) * sizeof(float));
        const int64_t first = firstFrame + written;
        track_.render(out, size_t(count), first, clock_);
        const int64_t offset = seek == PA_SEEK_ABSOLUTE ? first * int64_t(sizeof(float)) : 0;
        pa_stream_write(stream, data, size_t(count) * sizeof(float), nullptr, offset, seek);
        written += count;
    }
    return written;
}
