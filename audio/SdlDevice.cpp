// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlDevice.h"

#include "Exception.h"

#include <algorithm>
#include <mutex>

namespace {

// SDL's audio start-up and shut-down, for every device in the module.
std::mutex sdlAudio;

// About 5 ms per callback: play reaches the speaker quickly, and the end of a
// medium is seen soon after it is rendered.
int bufferFrames(int rate)
{
    return rate >= 32000 ? 256 : rate >= 16000 ? 128 : 64;
}

// SDL's error text is kept per thread: read it on the thread that failed.
EMCIDeviceError noOutput()
{
    std::string why = SDL_GetError();
    return EMCIDeviceError(why.empty() ? "No sound output could be opened"
                                       : "No sound output could be opened: " + why);
}

} // namespace

SdlDevice::SdlDevice(int rate) : rate_(rate)
{
    std::lock_guard lock(sdlAudio);
    // Started for each device, so that a sound server started or restarted
    // since the last one is found.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tempivo");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw noOutput();
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(bufferFrames(rate));
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    // Always stereo, so that every medium reaches both speakers alike. The
    // sample format is SDL's to convert (no state, no tail); rate and channels
    // are converted by the player, where the end of the medium is known.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &format_,
                              SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id_ == 0) {
        EMCIDeviceError error = noOutput();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw error;
    }
}

SdlDevice::~SdlDevice()
{
    std::lock_guard lock(sdlAudio);
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlDevice::setRender(Render render, void* context)
{
    render_ = render;
    context_ = context;
}

void SdlDevice::pause(bool paused)
{
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
}

bool SdlDevice::gone() const
{
    return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

void SDLCALL SdlDevice::callback(void* self, Uint8* stream, int bytes)
{
    auto* device = static_cast<SdlDevice*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t frames = size_t(bytes) / (sizeof(float) * device->format_.channels);
    if (device->render_)
        device->render_(device->context_, out, frames);
    else
        std::fill(out, out + frames * device->format_.channels, 0.0f);
}
