// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioSource.h"
#include "PassClock.h"
#include "SdlDeviceThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One source played through one SDL audio device, rendered in the device's
// callback (the player's sources come through ReadAheadSource, so the
// callback never waits on the disk or the synthesizer). The callback neither
// allocates nor locks: whatever it needs is made while the device is paused.
// No sample leaves it that is not finite or beyond full scale.
//
// The device may come later than the output is made (it is opened on the
// device thread, which may wait on the sound server): play() before then
// plays as soon as it comes.
//
// Threads: the callback runs on SDL's audio thread and is the only one that
// touches the source and the converter while the device plays; the other
// calls come from one thread, and attach() from the device thread, under a
// lock that neither holds while it waits on anything but SDL's device lock
// (which the callback holds while it runs). The state is an atomic that the
// callback advances and any thread may read.
class SdlOutput {
public:
    enum class State { Ready, Playing, Ended };

    // Plays `source` through `device`, which is paused, or through the one
    // attach() brings when `device` is empty. The device's rate may differ
    // from the source's: this converts. `path` names the medium in error
    // texts. Throws EMCIDeviceError when the source's layout cannot be
    // played.
    SdlOutput(std::unique_ptr<AudioSource> source, SdlDeviceThread::Device device,
              const std::string& path);
    // Silences the device at once; the source goes here, the device back to
    // its thread.
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // The device opened for this output, or the reason none could be. A
    // source whose layout the device cannot take fails here too. One that
    // comes when none is awaited any more is closed.
    void attach(SdlDeviceThread::Device device, const std::string& error);

    // Plays the source from its start; returns at once (a source that has
    // played already is first rewound, as rewind() does). A device that has
    // gone away refuses: the state is then Ended.
    void play();
    // Back to the start of the medium, stopped (Ready). The source rewinds on
    // its own thread; a play before it is done starts once it is.
    void rewind();
    // Ended once the source has ended and the device has taken enough silence
    // after it that the sound still queued in it has been played.
    State state() const;
    // Why this output cannot play: its device could not be opened, none came
    // within SdlDeviceThread::kOpenWait, or its source failed. Empty while it
    // can.
    std::string failure() const;
    // When frame 0 of this pass reaches the speaker (see PassClock): nothing
    // before the pass's first callback.
    std::optional<int64_t> passStartNs() const;
    // The device has gone away (the sound server ended).
    bool gone() const;
    // A device is on its way (SdlDeviceThread::openLater): failure() tells
    // when none came in time.
    void awaitDevice();
    // While on, the medium plays again from its start at its end, without a gap.
    void setLooping(bool on);
    // Silences the device and hands it back to its thread to be closed (what
    // the sound server holds still plays out); attach() may bring another.
    void dropDevice();
    int sourceRate() const { return source_->rate(); }


private:
    static void render(void* self, float* out, size_t frames);
    void fill(float* out, size_t frames);
    size_t produce(float* out, size_t frames);
    void useDevice();
    void createConverter();
    void rewindLocked();

    mutable std::mutex mutex_; // the calls' and attach()'s, never the callback's
    SdlDeviceThread::Device device_;
    std::unique_ptr<AudioSource> source_; // goes before the device
    const std::string path_;
    bool awaiting_ = false;
    std::chrono::steady_clock::time_point awaitingSince_;
    std::string deviceError_;
    bool playWanted_ = false;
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
    PassClock passClock_;
};
