#include "SdlOutput.h"

#include "Exception.h"

#include <algorithm>

namespace {

// About 5 ms per callback: play reaches the speaker quickly, and the end of a
// medium is seen soon after it is rendered.
int bufferFrames(int rate)
{
    return rate >= 32000 ? 256 : rate >= 16000 ? 128 : 64;
}

// Sound servers accept these; rates outside are converted here.
int deviceRate(int rate)
{
    return std::clamp(rate, 8000, 192000);
}

// SDL 2's converter mixes layouts of 1 to 8 channels (mono to 7.1) down to the
// device's; it counts channels in a byte, so a larger count must never reach it.
constexpr int kMaxChannels = 8;

EMCIDeviceError noOutput()
{
    std::string why = SDL_GetError();
    return EMCIDeviceError(why.empty() ? "No sound output could be opened"
                                       : "No sound output could be opened: " + why);
}

} // namespace

SdlOutput::SdlOutput(std::unique_ptr<AudioSource> source, int rate, const std::string& path)
    : source_(std::move(source))
{
    // Re-initialised for each device, so that a sound server started or
    // restarted since the last one is found.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tempivo");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw noOutput();
    try {
        openDevice(rate ? rate : deviceRate(source_->rate()));
        createConverter(path);
    } catch (...) {
        if (device_)
            SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw;
    }
}

SdlOutput::~SdlOutput()
{
    SDL_PauseAudioDevice(device_, 1);
    SDL_CloseAudioDevice(device_);
    if (converter_)
        SDL_FreeAudioStream(converter_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::openDevice(int rate)
{
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(bufferFrames(rate));
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    // Always stereo, so that every medium reaches both speakers alike. The
    // sample format is SDL's to convert (no state, no tail); rate and channels
    // are converted here, where the end of the medium is known.
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &spec_,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0)
        throw noOutput();
    // The device holds about one buffer beyond the callback, the server a few
    // milliseconds more: count that much silence after the end before the
    // medium is reported as played.
    drainFrames_ = 2 * size_t(spec_.samples) + size_t(spec_.freq) * 20 / 1000;
}

void SdlOutput::createConverter(const std::string& path)
{
    int inRate = source_->rate();
    int inChannels = source_->channels();
    if (inChannels > kMaxChannels)
        throw EMCIDeviceError("The sound file has " + std::to_string(inChannels) +
                              " channels; the sound output plays at most " +
                              std::to_string(kMaxChannels) + ": " + path);
    if (inRate == spec_.freq && inChannels == spec_.channels)
        return;
    converter_ = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(inChannels), inRate,
                                    AUDIO_F32SYS, spec_.channels, spec_.freq);
    if (!converter_)
        throw EMCIDeviceError("The sound file's layout (" + std::to_string(inChannels) +
                              " channels at " + std::to_string(inRate) +
                              " Hz) cannot be played: " + path);
    size_t chunkFrames =
        std::max<size_t>(64, size_t(spec_.samples) * size_t(inRate) / size_t(spec_.freq) + 1);
    chunk_.resize(chunkFrames * size_t(inChannels));
    // SDL 2.26 can drop the resampler's held-back tail on flush (64 ms at
    // 8 kHz after one large put); this much silence before the flush pushes
    // the tail out whatever the put sizes were.
    size_t padFrames = 512 * size_t(std::max(1, inRate / spec_.freq)) + 1;
    padding_.assign(padFrames * size_t(inChannels), 0.0f);
}

void SdlOutput::play()
{
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        state_.store(State::Ended);
        return;
    }
    SDL_LockAudioDevice(device_);
    bool ready = true;
    if (started_) {
        try {
            source_->rewind();
        } catch (...) {
            ready = false;
        }
        if (converter_)
            SDL_AudioStreamClear(converter_);
    }
    started_ = true;
    decoderDone_ = soundDone_ = !ready;
    silentFrames_ = 0;
    state_.store(ready ? State::Playing : State::Ended);
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
}

SdlOutput::State SdlOutput::state() const
{
    State state = state_.load();
    // A device that has gone away (the sound server ended) never calls back
    // again: its medium will not play any further.
    if (state == State::Playing && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
        return State::Ended;
    return state;
}

void SDLCALL SdlOutput::callback(void* self, Uint8* stream, int bytes)
{
    auto* output = static_cast<SdlOutput*>(self);
    size_t frames = size_t(bytes) / (sizeof(float) * output->spec_.channels);
    output->fill(reinterpret_cast<float*>(stream), frames);
}

void SdlOutput::fill(float* out, size_t frames)
{
    size_t made = 0;
    if (state_.load(std::memory_order_relaxed) == State::Playing && !soundDone_)
        made = produce(out, frames);
    std::fill(out + made * spec_.channels, out + frames * spec_.channels, 0.0f);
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
    const int frameBytes = int(sizeof(float)) * spec_.channels;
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
