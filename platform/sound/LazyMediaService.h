#pragma once

#include "MediaService.h"

#include <memory>

// The media service, loaded from its module (tempivo-audio.so) at the first open:
// the sound libraries are large, and the window should not wait for them. Until
// then nothing is open. A module that cannot be loaded is an open error.
class LazyMediaService final : public MediaService {
public:
    LazyMediaService();
    ~LazyMediaService() override;

    void open(const std::string& path) override;
    void play() override;
    bool close() override;
    bool isOpen() const override;
    MediaMode mode() override;

private:
    void load();

    std::unique_ptr<MediaService> service_;
};
