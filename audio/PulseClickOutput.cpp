#include "PulseClickOutput.h"

#include "MonotonicClock.h"

#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>

namespace {
// Short enough that a click asked for at once is heard soon, long enough that
// a busy machine does not run the stream dry: with 30 ms the null sink ran dry
// every few seconds, each time moving the stream 10-60 ms later, and 60 ms
// still ran dry with both cores loaded.
constexpr pa_usec_t TargetLatencyUs = 100000;
constexpr pa_usec_t RequestUs = 20000;
// Below the timer's thread: the beat's deadline matters more than a refill.
constexpr int RealtimePriority = 9;
constexpr int64_t TimingRequestNs = 100000000;
constexpr pa_usec_t SlowestReportUs = 1000;
} // namespace

PulseClickOutput::PulseClickOutput() = default;

PulseClickOutput::~PulseClickOutput()
{
    close();
}

void PulseClickOutput::fail(const char* what)
{
    std::string reason = what;
    if (context_ != nullptr)
        reason += std::string(": ") + pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(mainloop_);
    close();
    throw std::runtime_error("No sound output for the click (" + reason + ")");
}

void PulseClickOutput::contextChanged(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseClickOutput*>(self)->mainloop_, 0);
}

void PulseClickOutput::streamChanged(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseClickOutput*>(self)->mainloop_, 0);
}

void PulseClickOutput::writeRequested(pa_stream*, size_t bytes, void* self)
{
    static_cast<PulseClickOutput*>(self)->write(bytes);
}

void PulseClickOutput::timingUpdated(pa_stream*, void* self)
{
    static_cast<PulseClickOutput*>(self)->observeTiming();
}

// The server's own figures, not libpulse's interpolation between them: with a
// second stream playing, the interpolated latency wandered by ±10 ms over
// seconds, the raw reports by less than a millisecond.
void PulseClickOutput::observeTiming()
{
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    // A report whose round trip was slow (a busy server) tells the time only to
    // within that trip: under load such reports moved single clicks 10-40 ms.
    if (info == nullptr || info->read_index_corrupt != 0 || info->transport_usec > SlowestReportUs)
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

void PulseClickOutput::open()
{
    if (mainloop_ != nullptr)
        return;
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr)
        throw std::runtime_error("No sound output for the click (out of memory)");
    pa_threaded_mainloop_set_name(mainloop_, "tempivo-click");
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        throw std::runtime_error("No sound output for the click (no thread)");
    }
    pa_threaded_mainloop_lock(mainloop_);
    connect();
    pa_threaded_mainloop_unlock(mainloop_);
}

// Under the mainloop's lock.
void PulseClickOutput::connect()
{
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Tempivo");
    if (context_ == nullptr)
        fail("no context");
    pa_context_set_state_callback(context_, &PulseClickOutput::contextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail("cannot reach the sound server");
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            fail("cannot reach the sound server");
        pa_threaded_mainloop_wait(mainloop_);
    }

    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, FramesPerSecond, 1};
    stream_ = pa_stream_new(context_, "Metronome click", &format, nullptr);
    if (stream_ == nullptr)
        fail("no stream");
    pa_stream_set_state_callback(stream_, &PulseClickOutput::streamChanged, this);
    pa_stream_set_write_callback(stream_, &PulseClickOutput::writeRequested, this);
    pa_stream_set_latency_update_callback(stream_, &PulseClickOutput::timingUpdated, this);
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(TargetLatencyUs, &format));
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(pa_usec_to_bytes(RequestUs, &format));
    buffer.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0)
        fail("the stream was refused");
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            fail("the stream was refused");
        pa_threaded_mainloop_wait(mainloop_);
    }
}

void PulseClickOutput::close()
{
    if (mainloop_ == nullptr)
        return;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    track_.stop();
    clock_ = SpeakerClock(FramesPerSecond);
    framesWritten_ = 0;
    realtimeAsked_ = false;
    lastTimingRequest_ = 0;
}

void PulseClickOutput::follow(int64_t firstBeatNs, int64_t periodNs)
{
    track_.follow(firstBeatNs, periodNs, true);
}

void PulseClickOutput::join(int64_t firstBeatNs, int64_t periodNs)
{
    track_.follow(firstBeatNs, periodNs, false);
}

void PulseClickOutput::stop()
{
    track_.stop();
}

// The mainloop thread, at each request for sound.
void PulseClickOutput::write(size_t bytes)
{
    if (!realtimeAsked_) {
        // Refused without real-time rights: the stream's buffer covers the delays.
        realtimeAsked_ = true;
        sched_param param{};
        param.sched_priority = RealtimePriority;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr)
        return;
    const size_t frames = bytes / sizeof(float);
    auto* out = static_cast<float*>(data);
    std::memset(out, 0, frames * sizeof(float));
    track_.render(out, frames, framesWritten_, clock_);
    pa_stream_write(stream_, data, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    framesWritten_ += int64_t(frames);
    askForTiming();
}

// libpulse's own updates thin out to one every 1.5 s; a card that runs 1000 ppm
// off then moves 1.5 ms between two, more than a click may wander.
void PulseClickOutput::askForTiming()
{
    const int64_t time = monotonicNs();
    if (time - lastTimingRequest_ < TimingRequestNs)
        return;
    lastTimingRequest_ = time;
    if (pa_operation* request = pa_stream_update_timing_info(stream_, nullptr, nullptr))
        pa_operation_unref(request);
}
