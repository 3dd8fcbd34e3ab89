// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlDevice.h"

#include "Exception.h"
#include "RealtimeThread.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// SDL's audio start-up and shut-down, for every device in the module.
std::mutex sdlAudio;

// About a third of a second per callback, which SDL also asks the sound
// server to keep queued: a player needs no low latency, and on a busy
// machine the server asks for more sound late (its protocol runs on its main
// thread, which is not real-time). With four busy loops on two cores (and
// other builds running), clicks in a file came 468 ms off their place with
// 21 ms, 341 ms with 43 ms, up to 120 ms with 170 ms, and not a sample off
// with 341 ms; paplay keeps two seconds. The price: what is queued (up to
// this much) is still heard after Stop, since SDL lets it play out even
// when the device is closed.
int bufferFrames(int rate)
{
    return rate >= 32000 ? 16384 : rate >= 16000 ? 8192 : 4096;
}

// Below the timer's and the click's, which keep the beat's time; above
// everything that is not real-time.
constexpr int kCallbackPriority = 8;

// The driver that the program's own output (the click) uses too: without
// it, SDL falls back to ALSA when the sound server is away (restarting, say),
// which on a desktop with a sound server never works. SDL_AUDIODRIVER, when
// set, still chooses.
void useTheSoundServer()
{
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio");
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
    useTheSoundServer();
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
    raiseCallbackThread();
}

// The callback copies from a ring that is kept ahead, and runs at real-time
// priority so that a busy machine does not starve it. SDL keeps its thread to
// itself and sets that thread's priority as the thread starts: a moment of
// silence played tells which thread it is, once it has done so. The file and
// null outputs (SDL's disk and dummy drivers, for tests) are left alone: the
// disk driver writes as fast as it can, and a real-time thread that never
// sleeps would run into the process's real-time limit.
void SdlDevice::raiseCallbackThread()
{
    const std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    if (driver == "disk" || driver == "dummy")
        return;
    SDL_PauseAudioDevice(id_, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (thread_.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SDL_PauseAudioDevice(id_, 1);
    if (pid_t thread = thread_.load())
        makeRealtime(thread, kCallbackPriority);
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
    if (device->thread_.load(std::memory_order_relaxed) == 0)
        device->thread_.store(gettid(), std::memory_order_relaxed);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t frames = size_t(bytes) / (sizeof(float) * device->format_.channels);
    if (device->render_)
        device->render_(device->context_, out, frames);
    else
        std::fill(out, out + frames * device->format_.channels, 0.0f);
}
