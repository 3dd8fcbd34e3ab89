// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlOutput.h"

#include "Exception.h"
#include "MonotonicClock.h"

#include <algorithm>
#include <cmath>

namespace {

// The callback fills the buffer after the one the server holds (SDL asks the
// server for one buffer of latency); the server's own sink adds a few
// milliseconds (bench/run-passclock measures it).
int64_t callbackToSpeakerNs(const SDL_AudioSpec& format)
{
    constexpr int64_t kSinkNs = 0;
    return int64_t(format.samples) * 1000000000 / format.freq + kSinkNs;
}

// SDL 2's converter mixes layouts of 1 to 8 channels (mono to 7.1) down to the
// device's; it counts channels in a byte, so a larger count must never reach it.
constexpr int kMaxChannels = 8;

} // namespace

SdlOutput::SdlOutput(std::unique_ptr<AudioSource> source, SdlDeviceThread::Device device,
                     const std::string& path)
    : source_(std::move(source)), path_(path)
{
    const int inChannels = source_->channels();
    if (inChannels > kMaxChannels)
        throw EMCIDeviceError("The sound file has " + std::to_string(inChannels) +
                              " channels; the sound output plays at most " +
                              std::to_string(kMaxChannels) + ": " + path_);
    if (device) {
        device_ = std::move(device);
        useDevice();
    }
}

SdlOutput::~SdlOutput()
{
    if (device_)
        device_->pause(true);
    if (converter_)
        SDL_FreeAudioStream(converter_);
}

void SdlOutput::attach(SdlDeviceThread::Device device, const std::string& error)
{
    std::lock_guard lock(mutex_);
    if (!awaiting_)
        return;
    awaiting_ = false;
    if (!device) {
        deviceError_ = error.empty() ? "No sound output could be opened" : error;
        return;
    }
    device_ = std::move(device);
    try {
        useDevice();
    } catch (const std::exception& e) {
        deviceError_ = e.what();
        device_->setRender(nullptr, nullptr);
        return;
    }
    if (playWanted_ && state_.load() == State::Playing)
        device_->pause(false);
}

// With the device paused and nobody else touching the output.
void SdlOutput::useDevice()
{
    const SDL_AudioSpec& format = device_->format();
    // The device holds about one buffer beyond the callback, the server a few
    // milliseconds more: count that much silence after the end before the
    // medium is reported as played.
    drainFrames_ = 2 * size_t(format.samples) + size_t(format.freq) * 20 / 1000;
    passClock_.configure(format.freq, callbackToSpeakerNs(format));
    createConverter();
    device_->setRender(&SdlOutput::render, this);
}

void SdlOutput::dropDevice()
{
    std::lock_guard lock(mutex_);
    if (!device_)
        return;
    device_->pause(true);
    device_->setRender(nullptr, nullptr);
    device_.reset();
    awaiting_ = false;
}

void SdlOutput::createConverter()
{
    const SDL_AudioSpec& format = device_->format();
    int inRate = source_->rate();
    int inChannels = source_->channels();
    if (converter_) {
        SDL_FreeAudioStream(converter_);
        converter_ = nullptr;
    }
    if (inRate == format.freq && inChannels == format.channels)
        return;
    converter_ = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(inChannels), inRate,
                                    AUDIO_F32SYS, format.channels, format.freq);
    if (!converter_)
        throw EMCIDeviceError("The sound file's layout (" + std::to_string(inChannels) +
                              " channels at " + std::to_string(inRate) +
                              " Hz) cannot be played: " + path_);
    size_t chunkFrames =
        std::max<size_t>(64, size_t(format.samples) * size_t(inRate) / size_t(format.freq) + 1);
    chunk_.assign(chunkFrames * size_t(inChannels), 0.0f);
    // SDL 2.26 can drop the resampler's held-back tail on flush (64 ms at
    // 8 kHz after one large put); this much silence before the flush pushes
    // the tail out whatever the put sizes were.
    size_t padFrames = 512 * size_t(std::max(1, inRate / format.freq)) + 1;
    padding_.assign(padFrames * size_t(inChannels), 0.0f);
    // The converter grows its work buffer when a put is larger than any
    // before, and its queue by a block whenever it holds more than ever: both
    // would allocate in the callback. Passing it, here, more silence than the
    // callback can ever leave in it (what it gathers before converting is
    // never more than the padding) and taking it all out again leaves it at
    // full size. Silence leaves its filter's history as a new converter's,
    // and the flush its start.
    const int frameBytes = int(sizeof(float)) * inChannels;
    for (int i = 0; i < 3; ++i) {
        SDL_AudioStreamPut(converter_, chunk_.data(), int(chunkFrames) * frameBytes);
        SDL_AudioStreamPut(converter_, padding_.data(), int(padding_.size() * sizeof(float)));
    }
    SDL_AudioStreamFlush(converter_);
    std::vector<float> drain(4096);
    while (SDL_AudioStreamGet(converter_, drain.data(), int(drain.size() * sizeof(float))) > 0) {
    }
}

void SdlOutput::play()
{
    std::lock_guard lock(mutex_);
    if (!deviceError_.empty() || (device_ && device_->gone())) {
        state_.store(State::Ended);
        return;
    }
    bool ready = true;
    if (started_) {
        try {
            rewindLocked();
        } catch (...) {
            ready = false;
        }
    }
    started_ = true;
    decoderDone_ = soundDone_ = !ready;
    silentFrames_ = 0;
    passClock_.restart();
    state_.store(ready ? State::Playing : State::Ended);
    playWanted_ = true;
    if (device_)
        device_->pause(false);
}

void SdlOutput::rewind()
{
    std::lock_guard lock(mutex_);
    rewindLocked();
}

void SdlOutput::rewindLocked()
{
    playWanted_ = false;
    if (device_)
        device_->pause(true);
    state_.store(State::Ready);
    passClock_.restart();
    started_ = false;
    source_->rewind();
    if (device_)
        createConverter();
}

SdlOutput::State SdlOutput::state() const
{
    State state = state_.load();
    // A device that has gone away never calls back again: its medium will not
    // play any further.
    if (state == State::Playing && gone())
        return State::Ended;
    return state;
}

std::string SdlOutput::failure() const
{
    std::lock_guard lock(mutex_);
    if (!deviceError_.empty())
        return deviceError_;
    if (awaiting_ && std::chrono::steady_clock::now() - awaitingSince_ >
                         SdlDeviceThread::kOpenWait + std::chrono::milliseconds(500))
        return "No sound output could be opened: the sound server does not answer";
    return source_->failure();
}

bool SdlOutput::gone() const
{
    std::lock_guard lock(mutex_);
    return device_ && device_->gone();
}

void SdlOutput::awaitDevice()
{
    std::lock_guard lock(mutex_);
    awaiting_ = true;
    awaitingSince_ = std::chrono::steady_clock::now();
    deviceError_.clear();
}

std::optional<int64_t> SdlOutput::passStartNs() const
{
    return passClock_.startNs();
}

void SdlOutput::setLooping(bool on)
{
    source_->setLooping(on);
}

void SdlOutput::render(void* self, float* out, size_t frames)
{
    static_cast<SdlOutput*>(self)->fill(out, frames);
}

void SdlOutput::fill(float* out, size_t frames)
{
    const size_t channels = size_t(device_->format().channels);
    size_t made = 0;
    if (state_.load(std::memory_order_relaxed) == State::Playing && !soundDone_) {
        if (!source_->ready()) { // the first sound waits for the prefill
            std::fill(out, out + frames * channels, 0.0f);
            return;
        }
        // The pass's first frame leaves with the first callback after the prefill.
        passClock_.rendered(monotonicNs(), frames);
        made = produce(out, frames);
    }
    // Whatever the source and the converter made, nothing leaves here
    // beyond full scale or not finite: a broken file must not hurt ears.
    for (size_t i = 0; i < made * channels; ++i)
        out[i] = std::isfinite(out[i]) ? std::clamp(out[i], -1.0f, 1.0f) : 0.0f;
    std::fill(out + made * channels, out + frames * channels, 0.0f);
    if (state_.load(std::memory_order_relaxed) != State::Playing)
        return;
    if (made < frames) {
        soundDone_ = true;
        silentFrames_ += frames - made;
    }
    if (soundDone_ && silentFrames_ >= drainFrames_)
        state_.store(State::Ended);
}

size_t SdlOutput::produce(float* out, size_t frames)
{
    if (!converter_)
        return source_->render(out, frames);
    const int frameBytes = int(sizeof(float)) * device_->format().channels;
    const int wanted = int(frames) * frameBytes;
    const size_t chunkFrames = chunk_.size() / size_t(source_->channels());
    while (!decoderDone_ && SDL_AudioStreamAvailable(converter_) < wanted) {
        size_t got = source_->render(chunk_.data(), chunkFrames);
        if (got > 0)
            SDL_AudioStreamPut(converter_, chunk_.data(),
                               int(got * size_t(source_->channels()) * sizeof(float)));
        if (got < chunkFrames) {
            SDL_AudioStreamPut(converter_, padding_.data(), int(padding_.size() * sizeof(float)));
            SDL_AudioStreamFlush(converter_);
            decoderDone_ = true;
        }
    }
    int got = SDL_AudioStreamGet(converter_, out, wanted);
    return got > 0 ? size_t(got / frameBytes) : 0;
}
