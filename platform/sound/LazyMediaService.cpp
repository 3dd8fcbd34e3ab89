// SPDX-License-Identifier: GPL-3.0-or-later
#include "LazyMediaService.h"

void LazyMediaService::open(const std::string& path)
{
    service_.open([&](MediaService& media) {
        media.setSeamlessRepeat(seamless_);
        media.open(path);
    });
}

void LazyMediaService::play()
{
    if (MediaService* media = service_.loaded())
        media->play();
}

bool LazyMediaService::close()
{
    MediaService* media = service_.loaded();
    return media ? media->close() : true;
}

bool LazyMediaService::isOpen() const
{
    const MediaService* media = service_.loaded();
    return media && media->isOpen();
}

std::optional<int64_t> LazyMediaService::passStartNs() const
{
    const MediaService* media = service_.loaded();
    return media ? media->passStartNs() : std::nullopt;
}

MediaMode LazyMediaService::mode()
{
    MediaService* media = service_.loaded();
    if (!media)
        return MediaMode::NotReady;
    try {
        return media->mode();
    } catch (const std::exception& e) {
        // The error's type is the program's, not the module's.
        throw EMCIDeviceError(e.what());
    }
}

void LazyMediaService::setSeamlessRepeat(bool on)
{
    seamless_ = on;
    if (MediaService* media = service_.loaded())
        media->setSeamlessRepeat(on);
}
