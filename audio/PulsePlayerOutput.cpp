// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PulsePlayerOutput.h"

#include "platform/shared/Exception.h"
#include "platform/shared/MonotonicClock.h"

#include <algorithm>
#include <stdexcept>

namespace {
// Queued on the server: the server's main thread, which takes the stream's
// data in, is not a real-time one, and a busy machine starves it for tens of
// milliseconds at a time. Stop flushes the queue, so its length costs no
// latency there; the speaker clock accounts for it in the pass's time.
constexpr pa_usec_t TargetLatencyUs = 250000;
// Below the click's stream and the timer: a refill has a quarter second.
constexpr int RealtimePriority = 8;
// The speaker clock comes with the first sure timing report; before it, the
// end is taken to be heard once what is queued has surely played.
constexpr int64_t EndGuessNs = int64_t(TargetLatencyUs) * 1000 + 300000000;
// Layouts of up to eight channels (mono to 7.1) are mixed to the speakers.
constexpr int kMaxChannels = 8;

PulseStream::Settings playerStream(const pa_sample_spec& format, const pa_channel_map& channels)
{
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(TargetLatencyUs, &format));
    // Should the queue run dry all the same (the server's main thread starved),
    // the server plays silence and reads on, as for the click: the medium keeps
    // its time, and with it the pass clock (with the default, each gap made the
    // server wait for a whole buffer, and moved all that followed by 250 ms).
    // The stream starts corked, so that its first frames are queued before it
    // reads.
    buffer.prebuf = 0;
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    PulseStream::Settings settings{"Media player",
                                   "tempivo-player",
                                   "No sound output could be opened",
                                   format,
                                   buffer,
                                   pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE |
                                                     PA_STREAM_START_CORKED),
                                   RealtimePriority};
    settings.answerUs =
        pa_usec_t(PulsePlayerOutput::kOpenWait.count()) * PA_USEC_PER_MSEC;
    settings.retryRefused = true;
    settings.channels = &channels;
    return settings;
}

pa_sample_spec formatOf(const AudioSource& source)
{
    return {PA_SAMPLE_FLOAT32NE, uint32_t(std::max(0, source.rate())),
            uint8_t(std::clamp(source.channels(), 0, 255))};
}

// The server's map for a WAV file's channel order.
pa_channel_map channelMapOf(const AudioSource& source)
{
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, unsigned(std::clamp(source.channels(), 1, kMaxChannels)),
                               PA_CHANNEL_MAP_WAVEEX);
    return map;
}

void checkLayout(const AudioSource& source, const std::string& path)
{
    const int channels = source.channels();
    if (channels > kMaxChannels)
        throw EMCIDeviceError("The sound file has " + std::to_string(channels) +
                              " channels; the sound output plays at most " +
                              std::to_string(kMaxChannels) + ": " + path);
    const pa_sample_spec format = formatOf(source);
    if (channels < 1 || pa_sample_spec_valid(&format) == 0)
        throw EMCIDeviceError("The sound file's layout (" + std::to_string(channels) +
                              " channels at " + std::to_string(source.rate()) +
                              " Hz) cannot be played: " + path);
}

const AudioSource& checked(const std::unique_ptr<AudioSource>& source, const std::string& path)
{
    checkLayout(*source, path);
    return *source;
}

} // namespace

PulsePlayerOutput::PulsePlayerOutput(std::unique_ptr<AudioSource> source, const std::string& path)
    : source_(std::move(source)), path_(path),
      frameBytes_(sizeof(float) * size_t(checked(source_, path).channels())), feed_(*source_),
      clock_(double(source_->rate())), channelMap_(channelMapOf(*source_)),
      stream_(*this, playerStream(formatOf(*source_), channelMap_))
{
}

PulsePlayerOutput::~PulsePlayerOutput()
{
    stream_.close();
}

void PulsePlayerOutput::open()
{
    try {
        stream_.open(nullptr);
    } catch (const std::exception& e) {
        throw EMCIDeviceError(e.what());
    }
}

// Run while no write does (in the stream's restart, or before the first play).
void PulsePlayerOutput::newPass()
{
    feed_.restart();
    passKnown_ = false;
    endWritten_ = false;
    passStartNs_.store(kNone);
    endNs_.store(kNone);
}

void PulsePlayerOutput::play()
{
    if (!failure().empty()) {
        state_.store(State::Ended);
        return;
    }
    if (played_) {
        stream_.restart([this] {
            source_->rewind();
            newPass();
            state_.store(State::Playing);
        });
    } else {
        // Nothing has been written since the last restart (or ever): the
        // writes take the new state from here.
        state_.store(State::Playing);
        stream_.wake();
    }
    played_ = true;
}

void PulsePlayerOutput::rewind()
{
    stream_.restart([this] {
        source_->rewind();
        newPass();
        state_.store(State::Ready);
    });
    played_ = false;
}

void PulsePlayerOutput::stop()
{
    stream_.restart([this] { state_.store(State::Ready); });
}

PulsePlayerOutput::State PulsePlayerOutput::state() const
{
    const State state = state_.load();
    if (state == State::Playing && monotonicNs() >= endNs_.load())
        return State::Ended;
    return state;
}

std::string PulsePlayerOutput::failure() const
{
    if (stream_.timedOut())
        return "No sound output could be opened: the sound server does not answer";
    if (std::string why = stream_.reason(); !why.empty())
        return "No sound output could be opened: " + why;
    return source_->failure();
}

std::optional<int64_t> PulsePlayerOutput::passStartNs() const
{
    const int64_t start = passStartNs_.load();
    return start == kNone ? std::nullopt : std::optional<int64_t>(start);
}

void PulsePlayerOutput::setLooping(bool on)
{
    source_->setLooping(on);
}

// On the mainloop thread, as everything below.
void PulsePlayerOutput::started(pa_stream*)
{
    clock_ = SpeakerClock(double(source_->rate()));
    framesWritten_ = 0;
    corked_ = true;
    sinkLatencyNs_ = 0;
    lastTimingRequest_ = 0;
    // What a server that went away held is lost; the pass goes on from what
    // was taken from the source, so its start moves by as much.
    if (passKnown_)
        passStartFrame_ = int64_t(feed_.passStart()) - int64_t(feed_.taken());
}

bool PulsePlayerOutput::writable(pa_stream* stream, size_t bytes)
{
    return write(stream, bytes);
}

bool PulsePlayerOutput::woken(pa_stream* stream)
{
    const size_t bytes = pa_stream_writable_size(stream);
    return bytes == size_t(-1) || write(stream, bytes);
}

// Into libpulse's own buffers (pa_stream_begin_write), which it takes from its
// memory pool: no copy, and no allocation of ours. False while the source's
// prefill is not in: the stream asks again shortly.
bool PulsePlayerOutput::write(pa_stream* stream, size_t bytes)
{
    if (state_.load() != State::Playing || endWritten_)
        return true;
    if (!source_->ready())
        return false;
    size_t frames = bytes / frameBytes_;
    while (frames > 0 && !endWritten_) {
        void* data = nullptr;
        size_t room = frames * frameBytes_;
        if (pa_stream_begin_write(stream, &data, &room) < 0 || data == nullptr)
            break;
        const size_t count = std::min(room / frameBytes_, frames);
        if (count == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        // The stream's frame of the feed's first: constant while the stream lasts.
        const int64_t offset = framesWritten_ - int64_t(feed_.taken());
        const size_t made = feed_.fill(static_cast<float*>(data), count);
        if (made > 0) {
            passStartFrame_ = offset + int64_t(feed_.passStart());
            passKnown_ = true;
            pa_stream_write(stream, data, made * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
            framesWritten_ += int64_t(made);
        } else {
            pa_stream_cancel_write(stream);
        }
        frames -= count;
        if (feed_.ended()) {
            endWritten_ = true;
            endFrame_ = framesWritten_;
            endGuessNs_ = monotonicNs() + EndGuessNs;
        }
    }
    // The first frames are queued: the stream may read.
    if (corked_ && (framesWritten_ > 0 || endWritten_)) {
        corked_ = false;
        if (pa_operation* uncork = pa_stream_cork(stream, 0, nullptr, nullptr))
            pa_operation_unref(uncork);
    }
    PulseStream::askForTiming(stream, lastTimingRequest_);
    publish();
    return true;
}

void PulsePlayerOutput::timingUpdated(pa_stream* stream)
{
    if (auto heard = PulseStream::heard(stream, frameBytes_, sinkLatencyNs_))
        clock_.observe(heard->frame, heard->ns);
    publish();
}

void PulsePlayerOutput::publish()
{
    if (state_.load() != State::Playing)
        return;
    if (passKnown_ && clock_.known())
        passStartNs_.store(int64_t(clock_.timeOf(passStartFrame_)));
    if (endWritten_)
        endNs_.store(clock_.known() ? int64_t(clock_.timeOf(endFrame_)) : endGuessNs_);
}
