// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/LazyMediaService.h"

// Passes the player's calls on to the sound module's service, made at the first open(). The
// seamless setting is also held here, since it can arrive before there is a service to take it.
void LazyMediaService::open(const std::string& path)
{
    service_.open([&](MediaService& media) {
        media.setSeamlessRepeat(seamless_);
        media.open(path);
    });
}

void LazyMediaService::play()
{
    service_.use([](MediaService& media) { media.play(); });
}

bool LazyMediaService::close()
{
    // Without a service the answer is true; the plain default for bool would be false.
    return service_.use([](MediaService& media) { return media.close(); }, true);
}

bool LazyMediaService::isOpen() const
{
    return service_.use([](MediaService& media) { return media.isOpen(); });
}

std::optional<int64_t> LazyMediaService::passStartNs() const
{
    return service_.use([](MediaService& media) { return media.passStartNs(); });
}

MediaMode LazyMediaService::mode()
{
    return service_.use([](MediaService& media) { return media.mode(); }, MediaMode::NotReady);
}

void LazyMediaService::setSeamlessRepeat(bool on)
{
    // Stored first, so the next open() applies it even if no service exists yet.
    seamless_ = on;
    service_.use([&](MediaService& media) { media.setSeamlessRepeat(on); });
}
