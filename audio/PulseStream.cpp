// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PulseStream.h"

#include "platform/shared/MonotonicClock.h"
#include "platform/shared/RealtimeThread.h"

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Between attempts to reach a server that went away.
constexpr pa_usec_t RetryUs = 1 * PA_USEC_PER_SEC;
// Between attempts while the first connection is refused.
constexpr pa_usec_t RefusedRetryUs = 200000;
// When the client had nothing to write yet, it is asked again this soon.
constexpr pa_usec_t WriteRetryUs = 5000;
// A timing report whose round trip was slower tells the time only to within
// that trip: under load such reports moved single clicks 10-40 ms.
constexpr pa_usec_t SlowestReportUs = 1000;

// The default device a record stream's source names, from the server's
// information: the default sink for its monitor, the default source.
const char* defaultNamed(const char* recordFrom, const pa_server_info& info)
{
    if (recordFrom == std::string_view("@DEFAULT_MONITOR@"))
        return info.default_sink_name;
    if (recordFrom == std::string_view("@DEFAULT_SOURCE@"))
        return info.default_source_name;
    return nullptr;
}

pa_usec_t wallUs()
{
    timeval now{};
    pa_gettimeofday(&now);
    return pa_timeval_load(&now);
}
} // namespace

PulseStream::PulseStream(Client& client, const Settings& settings)
    : client_(client), settings_(settings)
{
}

PulseStream::~PulseStream()
{
    close();
}

void PulseStream::open(std::function<void()> changed)
{
    if (mainloop_ != nullptr)
        return;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mainloop_ = pa_threaded_mainloop_new();
    if (wakeFd_ < 0 || mainloop_ == nullptr) {
        close();
        throw std::runtime_error(std::string(settings_.errorHead) + " (out of memory)");
    }
    pa_threaded_mainloop_set_name(mainloop_, settings_.thread);
    api_ = pa_threaded_mainloop_get_api(mainloop_);
    changed_ = std::move(changed);
    error_.clear();
    reason_.clear();
    timedOut_ = false;
    wasOpen_ = false;
    openingUntil_ = wallUs() + settings_.answerUs;
    state_.store(State::Opening);
    // Set up before the thread runs, so nothing here races it.
    api_->io_new(api_, wakeFd_, PA_IO_EVENT_INPUT, &PulseStream::wakeRead, this);
    timer_ = api_->time_new(api_, nullptr, &PulseStream::timerExpired, this);
    retry_ = api_->time_new(api_, nullptr, &PulseStream::retryExpired, this);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        close();
        throw std::runtime_error(std::string(settings_.errorHead) + " (no thread)");
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (settings_.realtimePriority > 0)
        pa_threaded_mainloop_once_unlocked(
            mainloop_,
            [](pa_threaded_mainloop*, void* self) {
                askForRealtime(static_cast<PulseStream*>(self)->settings_.realtimePriority);
            },
            this);
    connect();
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseStream::close()
{
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_lock(mainloop_);
        disconnect();
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        // Frees the mainloop's events with it.
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        api_ = nullptr;
        timer_ = nullptr;
        retry_ = nullptr;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    changed_ = {};
    state_.store(State::Closed);
}

PulseStream::Status PulseStream::status() const
{
    const State state = state_.load();
    return {state, state == State::Failed ? error_ : std::string()};
}

std::string PulseStream::reason() const
{
    return state_.load() == State::Failed ? reason_ : std::string();
}

bool PulseStream::timedOut() const
{
    return state_.load() == State::Failed && timedOut_;
}

void PulseStream::restart(const std::function<void()>& between)
{
    if (mainloop_ == nullptr) {
        between();
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    const bool had = stream_ != nullptr;
    endStream();
    between();
    if (had && context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY)
        startStream();
    pa_threaded_mainloop_unlock(mainloop_);
}

std::optional<PulseStream::Heard> PulseStream::heard(pa_stream* stream, size_t frameBytes,
                                                     int64_t& sinkLatencyNs)
{
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info == nullptr)
        return std::nullopt;
    sinkLatencyNs = int64_t(info->configured_sink_usec) * 1000;
    if (info->read_index_corrupt != 0 || info->transport_usec > SlowestReportUs)
        return std::nullopt;
    // The report's time is the wall clock's; move it onto the monotonic one.
    const int64_t wall =
        int64_t(info->timestamp.tv_sec) * 1000000000 + int64_t(info->timestamp.tv_usec) * 1000;
    const int64_t stamp = wall - (clockNs(CLOCK_REALTIME) - monotonicNs());
    // As pa_stream_get_time reckons it: the frame the server read last is heard
    // once the sink's own buffer has played, less the report's time in transit.
    const int64_t ahead = (int64_t(info->sink_usec) - int64_t(info->transport_usec)) * 1000;
    return Heard{info->read_index / int64_t(frameBytes), stamp + ahead};
}

void PulseStream::wake() noexcept
{
    if (wakeFd_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void PulseStream::setState(State state)
{
    if (state_.exchange(state) != state && changed_)
        changed_();
}

// On the wall clock, as libpulse's public API has it: a clock step moves a
// timeout, which only makes an answer or a retry come sooner or later.
void PulseStream::armTimer(pa_usec_t fromNow)
{
    timeval at{};
    pa_gettimeofday(&at);
    api_->time_restart(timer_, pa_timeval_add(&at, fromNow));
}

// Under the mainloop's lock, as every function below.
void PulseStream::connect()
{
    if (state_.load() == State::Opening) {
        const pa_usec_t now = wallUs();
        armTimer(openingUntil_ > now ? openingUntil_ - now : 0);
    } else {
        armTimer(settings_.answerUs);
    }
    context_ = pa_context_new(api_, "Tempivo");
    if (context_ == nullptr) {
        lose("no context");
        return;
    }
    pa_context_set_state_callback(context_, &PulseStream::contextChanged, this);
    // A failure may come through the state callback already, which lets the context go.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
        context_ != nullptr)
        lose(std::string("cannot reach the sound server: ") +
             pa_strerror(pa_context_errno(context_)));
}

void PulseStream::startStream()
{
    stream_ = pa_stream_new(context_, settings_.name, &settings_.format, settings_.channels);
    if (stream_ == nullptr) {
        lose("no stream");
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseStream::streamChanged, this);
    pa_stream_set_latency_update_callback(stream_, &PulseStream::timingReported, this);
    pa_buffer_attr buffer = settings_.buffer;
    int connected = 0;
    if (settings_.recordFrom != nullptr) {
        pa_stream_set_read_callback(stream_, &PulseStream::readRequested, this);
        connected =
            pa_stream_connect_record(stream_, settings_.recordFrom, &buffer, settings_.flags);
    } else {
        pa_stream_set_write_callback(stream_, &PulseStream::writeRequested, this);
        connected = pa_stream_connect_playback(stream_, nullptr, &buffer, settings_.flags, nullptr,
                                               nullptr);
    }
    if (connected < 0)
        lose(std::string("the stream was refused: ") + pa_strerror(pa_context_errno(context_)));
}

// libpulse holds its own reference while it runs a callback, so the stream and
// the context may be let go from their own callbacks.
void PulseStream::disconnect()
{
    endStream();
    default_.clear();
    if (context_ != nullptr) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// What the server holds of it is dropped first, so that nothing more sounds.
void PulseStream::endStream()
{
    if (retry_ != nullptr)
        api_->time_restart(retry_, nullptr);
    if (stream_ == nullptr)
        return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY && settings_.recordFrom == nullptr) {
        if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(flush);
        if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr))
            pa_operation_unref(cork);
    }
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// While opening, a lost connection is the answer; once the stream was open, the
// server went away and is looked for again.
void PulseStream::lose(const std::string& reason)
{
    disconnect();
    if (!wasOpen_) {
        // Refused while there is time left: the server may be on its way.
        if (settings_.retryRefused && !timedOut_ && wallUs() + RefusedRetryUs < openingUntil_) {
            armTimer(RefusedRetryUs);
            return;
        }
        api_->time_restart(timer_, nullptr);
        reason_ = reason;
        error_ = std::string(settings_.errorHead) + " (" + reason + ")";
        setState(State::Failed);
        return;
    }
    armTimer(RetryUs);
    setState(State::Reconnecting);
}

void PulseStream::timeUp()
{
    if (state_.load() == State::Opening) {
        if (context_ == nullptr && wallUs() < openingUntil_) {
            connect(); // the pause after a refusal
            return;
        }
        timedOut_ = true;
        lose(std::string("cannot reach the sound server: ") + pa_strerror(PA_ERR_TIMEOUT));
        return;
    }
    // Reconnecting: the attempt that has not answered is given up for a new one.
    disconnect();
    connect();
}

void PulseStream::contextChanged(pa_context* context, void* self)
{
    auto* stream = static_cast<PulseStream*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        stream->watchDefault();
        stream->startStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        stream->lose(std::string("cannot reach the sound server: ") +
                     pa_strerror(pa_context_errno(context)));
        break;
    default:
        break;
    }
}

// A record stream from a default device hears of each change of the server's
// defaults.
void PulseStream::watchDefault()
{
    if (settings_.recordFrom == nullptr)
        return;
    pa_context_set_subscribe_callback(context_, &PulseStream::serverChanged, this);
    if (pa_operation* subscribe =
            pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(subscribe);
    askServer();
}

void PulseStream::askServer()
{
    if (pa_operation* ask = pa_context_get_server_info(context_, &PulseStream::serverTold, this))
        pa_operation_unref(ask);
}

void PulseStream::serverChanged(pa_context*, pa_subscription_event_type_t event, uint32_t,
                                void* self)
{
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseStream*>(self)->askServer();
}

// The first answer tells the default the stream was made on; a later one that
// names another makes the stream again, on the new default.
void PulseStream::serverTold(pa_context*, const pa_server_info* info, void* self)
{
    auto* owner = static_cast<PulseStream*>(self);
    const char* named =
        info != nullptr ? defaultNamed(owner->settings_.recordFrom, *info) : nullptr;
    if (named == nullptr || owner->default_ == named)
        return;
    const bool moved = !owner->default_.empty();
    owner->default_ = named;
    if (moved && owner->stream_ != nullptr) {
        owner->endStream();
        owner->startStream();
    }
}

void PulseStream::streamChanged(pa_stream* stream, void* self)
{
    auto* owner = static_cast<PulseStream*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        owner->api_->time_restart(owner->timer_, nullptr);
        owner->wasOpen_ = true;
        owner->client_.started(stream);
        owner->setState(State::Open);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        owner->lose(std::string("the stream was refused: ") +
                    pa_strerror(pa_context_errno(owner->context_)));
        break;
    default:
        break;
    }
}

void PulseStream::writeRequested(pa_stream* stream, size_t bytes, void* self)
{
    static_cast<PulseStream*>(self)->askForWrite(stream, bytes);
}

void PulseStream::readRequested(pa_stream* stream, size_t bytes, void* self)
{
    static_cast<PulseStream*>(self)->client_.readable(stream, bytes);
}

void PulseStream::askForWrite(pa_stream* stream, size_t bytes)
{
    if (client_.writable(stream, bytes)) {
        api_->time_restart(retry_, nullptr);
        return;
    }
    timeval at{};
    pa_gettimeofday(&at);
    api_->time_restart(retry_, pa_timeval_add(&at, WriteRetryUs));
}

void PulseStream::retryExpired(pa_mainloop_api* api, pa_time_event*, const struct timeval*,
                               void* self)
{
    auto* owner = static_cast<PulseStream*>(self);
    api->time_restart(owner->retry_, nullptr);
    if (owner->stream_ == nullptr || pa_stream_get_state(owner->stream_) != PA_STREAM_READY)
        return;
    const size_t bytes = pa_stream_writable_size(owner->stream_);
    if (bytes != size_t(-1))
        owner->askForWrite(owner->stream_, bytes);
}

void PulseStream::timingReported(pa_stream* stream, void* self)
{
    static_cast<PulseStream*>(self)->client_.timingUpdated(stream);
}

void PulseStream::wakeRead(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    auto* owner = static_cast<PulseStream*>(self);
    if (owner->stream_ != nullptr && pa_stream_get_state(owner->stream_) == PA_STREAM_READY &&
        !owner->client_.woken(owner->stream_)) {
        timeval at{};
        pa_gettimeofday(&at);
        owner->api_->time_restart(owner->retry_, pa_timeval_add(&at, WriteRetryUs));
    }
}

void PulseStream::timerExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseStream*>(self)->timeUp();
}

void PulseStream::askForTiming(pa_stream* stream, int64_t& lastNs)
{
    constexpr int64_t IntervalNs = 100000000;
    const int64_t time = monotonicNs();
    if (time - lastNs < IntervalNs)
        return;
    lastNs = time;
    if (pa_operation* request = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(request);
}
