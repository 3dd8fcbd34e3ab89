// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/PulseStream.h"
#include "platform/shared/ListenService.h"

#include <memory>

// Listening through a record stream on the sound server: mono at 11025 Hz,
// plenty for a tempo. The stream's mainloop thread only copies what arrives
// into a ring, without a lock or an allocation, and notes when it was heard;
// a thread of its own, at normal priority, hears the tempo in it (OnlineTempo)
// and publishes each reading without a lock. That thread is never waited
// for: stop() tells it to end, and it ends alone.
class PulseListener final : public ListenService, private PulseStream::Client {
public:
    static constexpr unsigned FramesPerSecond = 11025;

    PulseListener();
    ~PulseListener() override;
    PulseListener(const PulseListener&) = delete;
    PulseListener& operator=(const PulseListener&) = delete;

    void listen(Source source, std::function<void()> changed) override;
    void stop() override;
    Status status() const override;
    HeardTempo heard() const override;
    void ignoreClicks(int64_t firstBeatNs, int64_t periodNs) override;

    struct Shared;

private:
    void started(pa_stream* stream) override;
    bool writable(pa_stream*, size_t) override { return true; }
    void timingUpdated(pa_stream*) override {}
    bool woken(pa_stream*) override { return true; }
    void readable(pa_stream* stream, size_t bytes) override;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<PulseStream> stream_;
};
