// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ListenService.h"
#include "platform/sound/LazyService.h"

// The listener, from the sound module when listening is first switched on
// (LazyService): until then it costs the program nothing.
class LazyListenService final : public ListenService {
public:
    void listen(Source source, std::function<void()> changed) override;
    void stop() override;
    Status status() const override;
    HeardTempo heard() const override;
    void ignoreClicks(int64_t firstBeatNs, int64_t periodNs) override;

private:
    LazyService<ListenService> service_;
};
