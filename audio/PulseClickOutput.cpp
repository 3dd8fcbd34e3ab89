#include "PulseClickOutput.h"

#include "MonotonicClock.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {
// Queued on the server: long enough that a busy machine does not run the
// stream dry (with 30 ms queued the null sink ran dry every few seconds, each
// time moving the stream 10-60 ms later).
constexpr pa_usec_t TargetLatencyUs = 100000;
// The sink's own latency follows the smallest request among its streams: with
// early requests, this one asks for its request size.
constexpr pa_usec_t RequestUs = 5000;
// Below the timer's thread: the beat's deadline matters more than a refill.
constexpr int RealtimePriority = 9;
constexpr int64_t TimingRequestNs = 100000000;
constexpr pa_usec_t SlowestReportUs = 1000;
// What a write needs to reach the server before the sink reads what it replaces.
constexpr int64_t TakeBackMarginNs = 3000000;

PulseStream::Settings clickStream()
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, PulseClickOutput::FramesPerSecond, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(TargetLatencyUs, &format));
    buffer.prebuf = uint32_t(-1);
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
    return stream_.status();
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
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info == nullptr)
        return;
    sinkLatencyNs_ = int64_t(info->configured_sink_usec) * 1000;
    // A report whose round trip was slow (a busy server) tells the time only to
    // within that trip: under load such reports moved single clicks 10-40 ms.
    if (info->read_index_corrupt != 0 || info->transport_usec > SlowestReportUs)
        return;
    // The report's time is the wall clock's; move it onto the monotonic one.
    const int64_t wall =
        int64_t(info->timestamp.tv_sec) * 1000000000 + int64_t(info->timestamp.tv_usec) * 1000;
    const int64_t stamp = wall - (clockNs(CLOCK_REALTIME) - monotonicNs());
    // As pa_stream_get_time reckons it: the frame the server read last is heard
    // once the sink's own buffer has played, less the report's time in transit.
    const int64_t ahead = (int64_t(info->sink_usec) - int64_t(info->transport_usec)) * 1000;
    clock_.observe(info->read_index / int64_t(sizeof(float)), stamp + ahead);
}

void PulseClickOutput::woken(pa_stream* stream)
{
    takeBackQueued(stream);
}

void PulseClickOutput::writable(pa_stream* stream, size_t bytes)
{
    takeBackQueued(stream);
    const auto frames = int64_t(bytes / sizeof(float));
    render(stream, framesWritten_, frames, PA_SEEK_RELATIVE);
    framesWritten_ += frames;
    askForTiming(stream);
}

// A new beat: what is queued and will not be read before this write arrives is
// rendered again with it. The sink reads a frame at the latest its configured
// latency before the frame is heard.
void PulseClickOutput::takeBackQueued(pa_stream* stream)
{
    if (!track_.changed() || !clock_.known())
        return;
    const auto from = int64_t(
        std::ceil(clock_.frameAt(monotonicNs() + sinkLatencyNs_ + TakeBackMarginNs)));
    if (from >= framesWritten_)
        return; // nothing queued that late: the next write brings the beat
    track_.rewind(from);
    render(stream, from, framesWritten_ - from, PA_SEEK_ABSOLUTE);
}

// Into libpulse's own buffers (pa_stream_begin_write), which it takes from its
// memory pool: no copy, and no allocation of ours.
void PulseClickOutput::render(pa_stream* stream, int64_t firstFrame, int64_t frames,
                              pa_seek_mode_t seek)
{
    while (frames > 0) {
        void* data = nullptr;
        size_t bytes = size_t(frames) * sizeof(float);
        if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr)
            return;
        const auto count = std::min(int64_t(bytes / sizeof(float)), frames);
        auto* out = static_cast<float*>(data);
        std::memset(out, 0, size_t(count) * sizeof(float));
        track_.render(out, size_t(count), firstFrame, clock_);
        const int64_t offset = seek == PA_SEEK_ABSOLUTE ? firstFrame * int64_t(sizeof(float)) : 0;
        pa_stream_write(stream, data, size_t(count) * sizeof(float), nullptr, offset, seek);
        firstFrame += count;
        frames -= count;
    }
}

// libpulse's own updates thin out to one every 1.5 s; a card that runs 1000 ppm
// off then moves 1.5 ms between two, more than a click may wander.
void PulseClickOutput::askForTiming(pa_stream* stream)
{
    const int64_t time = monotonicNs();
    if (time - lastTimingRequest_ < TimingRequestNs)
        return;
    lastTimingRequest_ = time;
    if (pa_operation* request = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(request);
}
