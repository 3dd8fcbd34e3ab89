// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/LazyListenService.h"

// Passes the listener's calls on to the sound module's service, which the first listen() makes and
// later ones reuse, also after stop().
void LazyListenService::listen(Source source, std::function<void()> changed)
{
    service_.open([&](ListenService& listener) { listener.listen(source, std::move(changed)); });
}

void LazyListenService::stop()
{
    service_.use([](ListenService& listener) { listener.stop(); });
}

ListenService::Status LazyListenService::status() const
{
    return service_.use([](ListenService& listener) { return listener.status(); });
}

HeardTempo LazyListenService::heard() const
{
    // A default HeardTempo until the first listen().
    return service_.use([](ListenService& listener) { return listener.heard(); });
}

void LazyListenService::ignoreClicks(int64_t firstBeatNs, int64_t periodNs)
{
    // Click times given before the first listen() are dropped, not stored.
    service_.use([&](ListenService& listener) { listener.ignoreClicks(firstBeatNs, periodNs); });
}
