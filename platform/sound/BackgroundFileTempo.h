// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound/FileTempoService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <pthread.h>
#include <vector>

// Measures on a thread of its own at the lowest priority, so the window, the
// player and the beat never wait for it. The window's thread never waits for
// a measurement either: a new file or clear() tells the one under way to stop
// and leaves it to end on its own thread, and the result is handed over
// without a lock. The sound module is loaded on the measuring thread, before
// it lowers its priority (see work()). The service owns its threads and joins
// each once it has ended.
class BackgroundFileTempo final : public FileTempoService {
public:
    // `entryPoint` finds the measuring function; by default in the sound module.
    explicit BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint = moduleEntryPoint);
    // Ends every measurement (as endAll()); one still running after that is
    // left to end alone, which only an owner that did not ask endAll() sees.
    ~BackgroundFileTempo() override;
    BackgroundFileTempo(const BackgroundFileTempo&) = delete;
    BackgroundFileTempo& operator=(const BackgroundFileTempo&) = delete;

    void measure(const std::string& path) override;
    void clear() override;
    std::optional<FileTempo> current() const override;

    // Tells every measurement still running to stop, waits for them at most
    // kQuitWait, and joins the threads that ended: false if one is still
    // running. Its owner then ends the process without taking anything apart
    // under that thread (the program does, at quit: see main()).
    bool endAll();

    static MeasureFileTempo moduleEntryPoint();

    static constexpr std::chrono::milliseconds kQuitWait{20};

private:
    struct Job;
    struct Start;
    static void work(const std::shared_ptr<Job>& job,
                     const std::function<MeasureFileTempo()>& entry);
    void letGo();
    void joinEnded();

    std::function<MeasureFileTempo()> entryPoint_;
    std::shared_ptr<Job> job_;       // the file measured now, if any
    std::vector<pthread_t> threads_; // every measuring thread not yet joined
};
