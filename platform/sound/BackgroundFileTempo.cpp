// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundFileTempo.h"

#include "AudioModule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// What one measurement shares between the window's thread and its own. The
// result is written once, before `done` is set, and read only after: the
// window's thread reads it without a lock the measuring thread could hold.
struct BackgroundFileTempo::Job {
    explicit Job(std::string file) : path(std::move(file)) {}
    const std::string path;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    FileTempo result{FileTempo::Kind::NoSteadyBeat, 0};
    // Only for the wait at the end of the run.
    std::mutex endMutex;
    std::condition_variable ended;
};

namespace {

// Nice 19 rather than SCHED_IDLE: on a busy machine an idle-class thread may
// never run, and the line would say "measuring" for good.
void lowerPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

BackgroundFileTempo::BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint)
    : entryPoint_(std::move(entryPoint))
{
}

BackgroundFileTempo::~BackgroundFileTempo()
{
    letGo();
    const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
    for (const std::shared_ptr<Job>& job : endings_) {
        std::unique_lock lock(job->endMutex);
        job->ended.wait_until(lock, deadline, [&] { return job->done.load(); });
    }
}

MeasureFileTempo BackgroundFileTempo::moduleEntryPoint()
{
    return AudioModule::instance().fileTempoEntry();
}

void BackgroundFileTempo::measure(const std::string& path)
{
    letGo();
    job_ = std::make_shared<Job>(path);
    // The thread owns what it uses (the job and a copy of the entry point), so
    // it may outlive this service.
    std::thread(work, job_, entryPoint_).detach();
}

void BackgroundFileTempo::clear()
{
    letGo();
}

std::optional<FileTempo> BackgroundFileTempo::current() const
{
    if (!job_)
        return std::nullopt;
    if (!job_->done.load(std::memory_order_acquire))
        return FileTempo{};
    return job_->result;
}

void BackgroundFileTempo::letGo()
{
    std::erase_if(endings_, [](const std::shared_ptr<Job>& job) { return job->done.load(); });
    if (!job_)
        return;
    job_->stop = true;
    endings_.push_back(std::move(job_));
    job_.reset();
}

void BackgroundFileTempo::work(const std::shared_ptr<Job>& job,
                               const std::function<MeasureFileTempo()>& entry)
{
    FileTempo result{FileTempo::Kind::NoSteadyBeat, 0};
    try {
        // At the priority the thread was started with: the window's thread may
        // be waiting for the module too (Play loads it), and a thread at nice
        // 19 holding the loader would keep it waiting for as long as a busy
        // machine leaves it no time.
        MeasureFileTempo measure = entry();
        if (!job->stop)
            measure(job->path.c_str(), &job->stop, &result, lowerPriority);
    } catch (...) { // no sound module: nothing can be measured
    }
    job->result = result;
    {
        std::lock_guard lock(job->endMutex);
        job->done.store(true, std::memory_order_release);
    }
    job->ended.notify_all();
}
