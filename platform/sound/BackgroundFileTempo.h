// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileTempoService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Measures on a thread of its own at the lowest priority, so the window, the
// player and the beat never wait for it. The window's thread never waits for
// a measurement either: a new file or clear() tells the one under way to stop
// and leaves it to end on its own thread, and the result is handed over
// without a lock. The sound module is loaded on the measuring thread, before
// it lowers its priority (see work()).
class BackgroundFileTempo final : public FileTempoService {
public:
    // `entryPoint` finds the measuring function; by default in the sound module.
    explicit BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint = moduleEntryPoint);
    // Tells every measurement still running to stop and waits for them at most
    // kQuitWait: past that they end with the process.
    ~BackgroundFileTempo() override;
    BackgroundFileTempo(const BackgroundFileTempo&) = delete;
    BackgroundFileTempo& operator=(const BackgroundFileTempo&) = delete;

    void measure(const std::string& path) override;
    void clear() override;
    std::optional<FileTempo> current() const override;

    static MeasureFileTempo moduleEntryPoint();

    static constexpr std::chrono::milliseconds kQuitWait{20};

private:
    struct Job;
    static void work(const std::shared_ptr<Job>& job,
                     const std::function<MeasureFileTempo()>& entry);
    void letGo();

    std::function<MeasureFileTempo()> entryPoint_;
    std::shared_ptr<Job> job_;                  // the file measured now, if any
    std::vector<std::shared_ptr<Job>> endings_; // told to stop, perhaps still running
};
