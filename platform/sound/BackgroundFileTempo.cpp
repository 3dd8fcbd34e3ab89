// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/BackgroundFileTempo.h"

#include "platform/sound/AudioModule.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/resource.h>
#include <system_error>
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
};

namespace {

// Nice 19 rather than SCHED_IDLE: on a busy machine an idle-class thread may
// never run, and the line would say "measuring" for good.
void lowerPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

// What a measuring thread starts with, and then owns.
struct BackgroundFileTempo::Start {
    std::shared_ptr<Job> job;
    std::function<MeasureFileTempo()> entry;
};

BackgroundFileTempo::BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint)
    : entryPoint_(std::move(entryPoint))
{
}

BackgroundFileTempo::~BackgroundFileTempo()
{
    endAll();
    for (pthread_t thread : threads_)
        pthread_detach(thread); // it owns what it uses (see measure())
}

bool BackgroundFileTempo::endAll()
{
    letGo();
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline); // the clock pthread_timedjoin_np waits by
    const auto waitNs = std::chrono::nanoseconds(kQuitWait).count() + deadline.tv_nsec;
    deadline.tv_sec += time_t(waitNs / 1000000000);
    deadline.tv_nsec = long(waitNs % 1000000000);
    std::erase_if(threads_, [&](pthread_t thread) {
        return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
    });
    return threads_.empty();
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
    auto start = std::make_unique<Start>(Start{job_, entryPoint_});
    pthread_t thread{};
    const int failed = pthread_create(
        &thread, nullptr,
        [](void* started) -> void* {
            const std::unique_ptr<Start> owned(static_cast<Start*>(started));
            work(owned->job, owned->entry);
            return nullptr;
        },
        start.get());
    if (failed != 0)
        throw std::system_error(failed, std::generic_category(), "measuring thread");
    start.release();
    threads_.push_back(thread);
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
    joinEnded();
    if (!job_)
        return;
    job_->stop = true;
    job_.reset();
}

// Only the threads that have returned: joining never waits for one (at nice
// 19 on a busy machine, one may take a while to return after its result).
void BackgroundFileTempo::joinEnded()
{
    std::erase_if(threads_,
                  [](pthread_t thread) { return pthread_tryjoin_np(thread, nullptr) == 0; });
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
    job->done.store(true, std::memory_order_release);
}
