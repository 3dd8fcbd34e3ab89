// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/LazyClickService.h"

// Passes the click's calls on to the sound module's service. Only open() makes that service; the
// other calls reach it once it exists and do nothing before, so a beat, bar or voice given earlier
// is not kept for it.
void LazyClickService::open(std::function<void()> changed)
{
    service_.open([&](ClickService& clicks) { clicks.open(std::move(changed)); });
}

ClickService::Status LazyClickService::status() const
{
    // Before the first open() this is a value-initialised Status; asking loads no module.
    return service_.use([](ClickService& clicks) { return clicks.status(); });
}

void LazyClickService::close()
{
    service_.use([](ClickService& clicks) { clicks.close(); });
}

void LazyClickService::follow(int64_t firstBeatNs, int64_t periodNs)
{
    service_.use([&](ClickService& clicks) { clicks.follow(firstBeatNs, periodNs); });
}

void LazyClickService::join(int64_t firstBeatNs, int64_t periodNs)
{
    service_.use([&](ClickService& clicks) { clicks.join(firstBeatNs, periodNs); });
}

void LazyClickService::setBar(int beatsPerBar, int64_t downbeatNs)
{
    service_.use([&](ClickService& clicks) { clicks.setBar(beatsPerBar, downbeatNs); });
}

void LazyClickService::setVoice(const ClickVoice& voice)
{
    service_.use([&](ClickService& clicks) { clicks.setVoice(voice); });
}

void LazyClickService::stop()
{
    service_.use([](ClickService& clicks) { clicks.stop(); });
}
