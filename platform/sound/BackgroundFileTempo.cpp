#include "BackgroundFileTempo.h"

#include "AudioModule.h"

#include <sys/resource.h>
#include <unistd.h>

BackgroundFileTempo::BackgroundFileTempo(std::function<MeasureFileTempo()> entryPoint)
    : entryPoint_(std::move(entryPoint))
{
}

BackgroundFileTempo::~BackgroundFileTempo()
{
    stopWorker();
}

MeasureFileTempo BackgroundFileTempo::moduleEntryPoint()
{
    return AudioModule::instance().fileTempoEntry();
}

void BackgroundFileTempo::measure(const std::string& path)
{
    stopWorker();
    {
        std::lock_guard lock(mutex_);
        current_ = FileTempo{};
    }
    stop_ = false;
    worker_ = std::thread([this, path] { work(path); });
}

void BackgroundFileTempo::clear()
{
    stopWorker();
    std::lock_guard lock(mutex_);
    current_.reset();
}

std::optional<FileTempo> BackgroundFileTempo::current() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

void BackgroundFileTempo::stopWorker()
{
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

void BackgroundFileTempo::work(const std::string& path)
{
    // Nice 19 rather than SCHED_IDLE: on a busy machine an idle-class thread
    // may never run, and the line would say "measuring" for good.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    FileTempo result{FileTempo::Kind::NoSteadyBeat, 0};
    try {
        entryPoint_()(path.c_str(), &stop_, &result);
    } catch (...) { // no sound module: nothing can be measured
    }
    if (stop_)
        return;
    std::lock_guard lock(mutex_);
    current_ = result;
}
