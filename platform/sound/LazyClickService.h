// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"
#include "platform/sound/LazyService.h"

// The click, from the sound module when it is first turned on (LazyService):
// until then it costs the program nothing.
class LazyClickService final : public ClickService {
public:
    void open(std::function<void()> changed) override;
    Status status() const override;
    void close() override;
    void follow(int64_t firstBeatNs, int64_t periodNs) override;
    void join(int64_t firstBeatNs, int64_t periodNs) override;
    void stop() override;
    void setBar(int beatsPerBar, int64_t downbeatNs) override;
    void setVoice(const ClickVoice& voice) override;

private:
    LazyService<ClickService> service_;
};
