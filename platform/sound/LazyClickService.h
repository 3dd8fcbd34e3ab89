#pragma once

#include "ClickService.h"

#include <memory>

// The click, loaded from the sound module (tempivo-audio.so) when it is first
// turned on: until then it costs the program nothing.
class LazyClickService final : public ClickService {
public:
    LazyClickService();
    ~LazyClickService() override;

    void open() override;
    void close() override;
    void follow(int64_t firstBeatNs, int64_t periodNs) override;
    void join(int64_t firstBeatNs, int64_t periodNs) override;
    void stop() override;

private:
    std::unique_ptr<ClickService> service_;
};
