#pragma once

#include "ClickService.h"
#include "ClickTrack.h"
#include "SpeakerClock.h"

#include <pulse/pulseaudio.h>

// The click's own playback stream on the sound server (PulseAudio, or PipeWire
// through pipewire-pulse), which mixes it with the player's. The server's
// timing reports (how far it has read the stream, how long its sink takes to
// play what it read) feed the speaker clock the click is placed by.
//
// Threads: the stream's callbacks run on libpulse's mainloop thread; the
// render in them does not allocate or wait; open() and close() hold the mainloop's lock; follow(),
// join() and stop() only publish the beat.
class PulseClickOutput final : public ClickService {
public:
    static constexpr int FramesPerSecond = 48000;

    PulseClickOutput();
    ~PulseClickOutput() override;
    PulseClickOutput(const PulseClickOutput&) = delete;
    PulseClickOutput& operator=(const PulseClickOutput&) = delete;

    void open() override;
    void close() override;
    void follow(int64_t firstBeatNs, int64_t periodNs) override;
    void join(int64_t firstBeatNs, int64_t periodNs) override;
    void stop() override;

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, size_t bytes, void* self);
    static void timingUpdated(pa_stream* stream, void* self);
    void write(size_t bytes);
    void observeTiming();
    void askForTiming();
    void connect();
    [[noreturn]] void fail(const char* what);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    ClickTrack track_{FramesPerSecond};
    // The mainloop thread's own.
    SpeakerClock clock_{FramesPerSecond};
    int64_t framesWritten_ = 0;
    bool realtimeAsked_ = false;
    int64_t lastTimingRequest_ = 0;
};
