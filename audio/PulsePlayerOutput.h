// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioSource.h"
#include "audio/PlayerFeed.h"
#include "audio/PulseStream.h"
#include "audio/SpeakerClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One medium played through a playback stream of its own on the sound server,
// at the medium's own rate and channels (the server converts to its sink).
// The stream's writes take from the medium's read-ahead ring only, through
// PlayerFeed, into libpulse's own buffers: no allocation, no lock, no I/O.
// The server's timing reports feed a speaker clock, which tells when the
// current pass's first frame is heard and when the medium's last one is.
//
// The connection is made on the stream's mainloop thread: nothing here waits
// on the server. A server that does not answer within kOpenWait, or refuses
// until then, makes failure() say so; one that restarts while the medium
// plays is reconnected to, and the medium plays on.
//
// Threads: the calls come from one controlling thread; the writes and the
// timing reports run on the stream's mainloop thread. What both see is either
// atomic or changed only while the stream is restarted (PulseStream::restart,
// during which no write runs) or while nothing is playing.
class PulsePlayerOutput final : private PulseStream::Client {
public:
    enum class State { Ready, Playing, Ended };

    // How long the first connection may take before the sound server is taken
    // to be absent or hung; a refusing server is tried again meanwhile.
    static constexpr std::chrono::milliseconds kOpenWait{5000};

    // `path` names the medium in error texts. Throws EMCIDeviceError when the
    // source's layout cannot be played.
    PulsePlayerOutput(std::unique_ptr<AudioSource> source, const std::string& path);
    ~PulsePlayerOutput();
    PulsePlayerOutput(const PulsePlayerOutput&) = delete;
    PulsePlayerOutput& operator=(const PulsePlayerOutput&) = delete;

    // Starts connecting to the sound server and returns at once.
    void open();
    // Plays the source from its start; returns at once. The sound comes once
    // the stream is ready and the source's prefill is in. A source that has
    // played already is rewound first.
    void play();
    // Back to the start of the medium, stopped (Ready), silent at once.
    void rewind();
    // Silent at once, and Ready; the next play() starts from the beginning.
    void stop();
    // Ended once the source has ended and its last frame has been heard.
    State state() const;
    // Why this output cannot play (no sound server, or its source failed);
    // empty while it can.
    std::string failure() const;
    // When frame 0 of the current pass is heard, on CLOCK_MONOTONIC; nothing
    // before the pass's first frames are on their way and the server has
    // told its timing.
    std::optional<int64_t> passStartNs() const;
    // While on, the medium plays again from its start at its end, without a gap.
    void setLooping(bool on);

private:
    void started(pa_stream* stream) override;
    bool writable(pa_stream* stream, size_t bytes) override;
    void timingUpdated(pa_stream* stream) override;
    bool woken(pa_stream* stream) override;
    bool write(pa_stream* stream, size_t bytes);
    void publish();
    void newPass();

    static constexpr int64_t kNone = INT64_MAX;

    std::unique_ptr<AudioSource> source_;
    const std::string path_;
    const size_t frameBytes_;
    PlayerFeed feed_;
    std::atomic<State> state_{State::Ready};
    bool played_ = false; // the controlling thread's
    std::atomic<int64_t> passStartNs_{kNone};
    std::atomic<int64_t> endNs_{kNone};
    // The mainloop thread's (reset while it does not write): the stream's
    // frames, where the pass began and the medium ended among them.
    SpeakerClock clock_;
    int64_t framesWritten_ = 0;
    bool corked_ = true;
    bool passKnown_ = false;
    int64_t passStartFrame_ = 0;
    bool endWritten_ = false;
    int64_t endFrame_ = 0;
    int64_t endGuessNs_ = 0; // before the clock is known
    int64_t sinkLatencyNs_ = 0;
    int64_t lastTimingRequest_ = 0;
    const pa_channel_map channelMap_;
    PulseStream stream_; // goes first: no write runs once it has
};
