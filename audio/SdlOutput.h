// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioSource.h"
#include "PassClock.h"
#include "SdlDeviceThread.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// One source played through one SDL audio device, rendered in the device's
// callback (the player's sources come through ReadAheadSource, so the
// callback never waits on the disk or the synthesizer). The callback neither
// allocates nor locks: whatever it needs is made while the device is paused.
//
// Threads: the callback runs on SDL's audio thread and is the only one that
// touches the source and the converter while the device plays; the other
// calls come from one thread and change them only while the device is paused
// (never under SDL's device lock, which the callback holds while it runs).
// The state is an atomic that the callback advances and any thread may read.
class SdlOutput {
public:
    enum class State { Ready, Playing, Ended };

    // Plays `source` through `device`, which is paused. The device's rate may
    // differ from the source's: this converts. `path` names the medium in
    // error texts. Throws EMCIDeviceError when the source's layout cannot be
    // played.
    SdlOutput(std::unique_ptr<AudioSource> source, SdlDeviceThread::Device device,
              const std::string& path);
    // Silences the device at once; the source goes here, the device back to
    // its thread.
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // Plays the source from its start; returns at once (a source that has
    // played already is first rewound, as rewind() does). A device that has
    // gone away refuses: the state is then Ended.
    void play();
    // Silences the device at once and keeps it.
    void stop();
    // Back to the start of the medium, stopped (Ready). The work (a second of
    // the file read again, or a fresh synthesizer) is done on the caller's
    // thread. Throws what the source throws.
    void rewind();
    // Ended once the source has ended and the device has taken enough silence
    // after it that the sound still queued in it has been played.
    State state() const;
    // When frame 0 of this pass reaches the speaker (see PassClock): nothing
    // before the pass's first callback.
    std::optional<int64_t> passStartNs() const;
    // The device has gone away (the sound server ended).
    bool gone() const { return device_->gone(); }
    // Gives up the device, paused, for another source; nothing else may be
    // called afterwards.
    SdlDeviceThread::Device releaseDevice();

private:
    static void render(void* self, float* out, size_t frames);
    void fill(float* out, size_t frames);
    size_t produce(float* out, size_t frames);
    void createConverter();

    SdlDeviceThread::Device device_;
    std::unique_ptr<AudioSource> source_; // goes before the device
    const std::string path_;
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
    std::unique_ptr<PassClock> passClock_;
};
