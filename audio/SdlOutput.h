#pragma once

#include "AudioSource.h"

#include <SDL.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// One SDL audio device playing one source, rendered in the device's callback
// (a source that reads a file comes through ReadAheadSource, so the callback
// never waits on the disk). The device is opened paused; play() starts it.
//
// Threads: the callback runs on SDL's audio thread and is the only one that
// touches the source and the converter while the device runs; play() changes
// them under SDL_LockAudioDevice. The state is an atomic that the callback
// advances and any thread may read.
class SdlOutput {
public:
    enum class State { Ready, Playing, Ended };

    // `rate` 0 asks the device for the source's own rate (the sound server
    // converts); otherwise the device runs at `rate` and this converts. `path`
    // names the medium in error texts. Throws EMCIDeviceError.
    SdlOutput(std::unique_ptr<AudioSource> source, int rate, const std::string& path);
    // Silences the device at once and closes it.
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // Plays the source from its start; returns at once. A device that has
    // gone away refuses: the state is then Ended.
    void play();
    // Ended once the source has ended and the device has taken enough silence
    // after it that the sound still queued in it has been played.
    State state() const;

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes);
    void fill(float* out, size_t frames);
    size_t produce(float* out, size_t frames);
    void openDevice(int rate);
    void createConverter(const std::string& path);

    std::unique_ptr<AudioSource> source_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    SDL_AudioStream* converter_ = nullptr;
    std::vector<float> chunk_;   // source frames on their way into the converter
    std::vector<float> padding_; // silence that pushes the resampler's tail out
    size_t drainFrames_ = 0;
    bool started_ = false;
    // Owned by the callback while the device runs.
    bool decoderDone_ = false;
    bool soundDone_ = false;
    size_t silentFrames_ = 0;
    std::atomic<State> state_{State::Ready};
};
