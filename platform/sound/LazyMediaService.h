// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound/LazyService.h"
#include "platform/shared/MediaService.h"

// The media service, from the sound module at the first open (LazyService).
// Until then nothing is open.
class LazyMediaService final : public MediaService {
public:
    void open(const std::string& path) override;
    void play() override;
    bool close() override;
    bool isOpen() const override;
    MediaMode mode() override;
    std::optional<int64_t> passStartNs() const override;
    // Kept, and given to the service once it is made.
    void setSeamlessRepeat(bool on) override;

private:
    LazyService<MediaService> service_;
    bool seamless_ = false;
};
