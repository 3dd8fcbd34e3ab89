#pragma once

#include "FileTempoService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Measures on a thread of its own at the lowest priority, so the window, the
// player and the beat never wait for it. The sound module is loaded on that
// thread too. A new file, clear() or destruction stops the measurement under
// way and waits for its thread, which checks between blocks of sound.
class BackgroundFileTempo final : public FileTempoService {
public:
    // `entryPoint` finds the measuring function; by default in the sound module.
    explicit BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint = moduleEntryPoint);
    ~BackgroundFileTempo() override;
    BackgroundFileTempo(const BackgroundFileTempo&) = delete;
    BackgroundFileTempo& operator=(const BackgroundFileTempo&) = delete;

    void measure(const std::string& path) override;
    void clear() override;
    std::optional<FileTempo> current() const override;

    static MeasureFileTempo moduleEntryPoint();

private:
    void stopWorker();
    void work(const std::string& path);

    std::function<MeasureFileTempo()> entryPoint_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<FileTempo> current_;
};
