// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"
#include "audio/ClickTrack.h"
#include "audio/PulseStream.h"
#include "audio/SpeakerClock.h"

// The click's own playback stream on the sound server, which mixes it with the
// player's. The server's timing reports (how far it has read the stream, how
// long its sink takes to play what it read) feed the speaker clock the click
// is placed by.
//
// The stream keeps a second queued on the server, so a busy machine
// does not run it dry, while the server's sink plays with a few milliseconds of
// latency. A new beat takes effect in what is queued: the click at once is
// written where the server reads next, so it is heard within the sink's
// latency of being asked for, and what is queued after it is rendered again
// with the new beat (a stop takes back the clicks already sent).
//
// Threads: the render runs on the stream's mainloop thread (PulseStream);
// follow(), join() and stop() only publish the beat and wake that thread.
class PulseClickOutput final : public ClickService, private PulseStream::Client {
public:
    static constexpr int FramesPerSecond = 48000;

    PulseClickOutput();
    ~PulseClickOutput() override;
    PulseClickOutput(const PulseClickOutput&) = delete;
    PulseClickOutput& operator=(const PulseClickOutput&) = delete;

    void open(std::function<void()> changed) override;
    Status status() const override;
    void close() override;
    void follow(int64_t firstBeatNs, int64_t periodNs) override;
    void join(int64_t firstBeatNs, int64_t periodNs) override;
    void stop() override;
    void setBar(int beatsPerBar, int64_t downbeatNs) override;
    void setVoice(const ClickVoice& voice) override;

private:
    void started(pa_stream* stream) override;
    bool writable(pa_stream* stream, size_t bytes) override;
    void timingUpdated(pa_stream* stream) override;
    bool woken(pa_stream* stream) override;
    void takeBackQueued(pa_stream* stream);
    void clickAtReadIndex(pa_stream* stream, const ClickTrack::Click& click);
    int64_t render(pa_stream* stream, int64_t firstFrame, int64_t frames, pa_seek_mode_t seek);

    ClickTrack track_{FramesPerSecond};
    PulseStream stream_;
    // The mainloop thread's own.
    SpeakerClock clock_{FramesPerSecond};
    int64_t framesWritten_ = 0;
    int64_t sinkLatencyNs_ = 0;
    int64_t lastTimingRequest_ = 0;
};
