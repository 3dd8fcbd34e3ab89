// SPDX-License-Identifier: GPL-3.0-or-later
#include "LazyClickService.h"

void LazyClickService::open(std::function<void()> changed)
{
    service_.open([&](ClickService& clicks) { clicks.open(std::move(changed)); });
}

ClickService::Status LazyClickService::status() const
{
    const ClickService* clicks = service_.loaded();
    return clicks ? clicks->status() : Status{};
}

void LazyClickService::close()
{
    if (ClickService* clicks = service_.loaded())
        clicks->close();
}

void LazyClickService::follow(int64_t firstBeatNs, int64_t periodNs)
{
    if (ClickService* clicks = service_.loaded())
        clicks->follow(firstBeatNs, periodNs);
}

void LazyClickService::join(int64_t firstBeatNs, int64_t periodNs)
{
    if (ClickService* clicks = service_.loaded())
        clicks->join(firstBeatNs, periodNs);
}

void LazyClickService::setBar(int beatsPerBar, int64_t downbeatNs)
{
    if (ClickService* clicks = service_.loaded())
        clicks->setBar(beatsPerBar, downbeatNs);
}

void LazyClickService::stop()
{
    if (ClickService* clicks = service_.loaded())
        clicks->stop();
}
