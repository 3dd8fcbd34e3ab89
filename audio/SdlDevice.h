// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <SDL.h>
#include <atomic>
#include <cstddef>
#include <sys/types.h>

// One SDL audio device playing float samples, opened paused and closed when
// destroyed. Opening and closing may wait on the sound server for as long as
// it does not answer, and SDL's audio start-up and shut-down are not safe on
// two threads at once: both are done only on SdlDeviceThread's thread, one
// device at a time. What plays through the device (pause, the render
// function, the state) may be used from any one other thread.
class SdlDevice {
public:
    // Renders `frames` frames of format().channels interleaved floats into
    // `out`, on SDL's audio thread.
    using Render = void (*)(void* context, float* out, size_t frames);

    // Stereo at `rate`, or what the device takes instead, through the sound
    // server unless SDL_AUDIODRIVER names another output, with its callback
    // at real-time priority where the system allows. Throws EMCIDeviceError
    // with SDL's reason.
    explicit SdlDevice(int rate);
    ~SdlDevice();
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // The rate asked for; format() has what the device took.
    int rate() const { return rate_; }
    const SDL_AudioSpec& format() const { return format_; }
    // Only while paused.
    void setRender(Render render, void* context);
    // Paused, the device plays silence and calls nothing; pause(true) returns
    // once no render call is under way. The change reaches the audio thread
    // through SDL's device lock, so what the caller set up before unpausing
    // is what the render function sees.
    void pause(bool paused);
    // The device has gone away (the sound server ended): it plays no more.
    bool gone() const;

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes);
    void raiseCallbackThread();

    const int rate_;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec format_{};
    Render render_ = nullptr;
    void* context_ = nullptr;
    std::atomic<pid_t> thread_{0}; // the callback's, once it has run
};
