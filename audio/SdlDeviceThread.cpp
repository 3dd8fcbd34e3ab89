// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlDeviceThread.h"

#include "Exception.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The work queue, shared with the thread so that the thread may outlive its
// owner. The lock is held only to take or hand over work, never while SDL
// waits on the server.
struct SdlDeviceThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Opens go first: someone waits for them, while a close may take a
    // while (SDL waits for its audio thread, and SDL's audio shut-down for a
    // thread of its own at the lowest priority).
    std::deque<std::function<void()>> opens;
    std::deque<std::function<void()>> closes;
    bool busy = false;
    bool quit = false;

    void add(std::deque<std::function<void()>>& queue, std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
        }
        changed.notify_all();
    }

    bool idle() const { return opens.empty() && closes.empty() && !busy; }

    // Runs the closes waiting, on the thread; false when there were none.
    bool closeAll()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(closes);
        }
        for (auto& close : now)
            close();
        return !now.empty();
    }

    static void run(const std::shared_ptr<Shared>& shared)
    {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] {
                return shared->quit || !shared->opens.empty() || !shared->closes.empty();
            });
            auto& queue = !shared->opens.empty() ? shared->opens : shared->closes;
            if (queue.empty())
                return;
            std::function<void()> job = std::move(queue.front());
            queue.pop_front();
            shared->busy = true;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            shared->busy = false;
            shared->changed.notify_all();
        }
    }
};

namespace {

// One open, as the caller and the thread see it.
struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool givenUp = false;
    std::unique_ptr<SdlDevice> device;
    std::string error;
};

} // namespace

std::unique_ptr<SdlDevice> SdlDeviceThread::tryOpen(int rate, const std::weak_ptr<Shared>& shared,
                                                    std::string& error)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return std::make_unique<SdlDevice>(rate);
        } catch (const std::exception& e) {
            error = e.what();
            // The output may have room for one device only (SDL's dummy and
            // disk outputs): try again once those handed back are closed.
            if (auto owner = shared.lock(); !owner || !owner->closeAll())
                break;
        }
    }
    return nullptr;
}

void SdlDeviceThread::Closer::operator()(SdlDevice* device) const
{
    shared->add(shared->closes, [device] { delete device; });
}

SdlDeviceThread::SdlDeviceThread() : shared_(std::make_shared<Shared>())
{
    std::thread(Shared::run, shared_).detach();
}

SdlDeviceThread::~SdlDeviceThread()
{
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, kCloseWait, [&] { return shared_->idle(); });
}

SdlDeviceThread::Device SdlDeviceThread::open(int rate, Device replaced,
                                              std::chrono::milliseconds wait)
{
    auto opening = std::make_shared<Opening>();
    std::weak_ptr<Shared> shared = shared_;
    auto open = [opening, rate, shared] {
        std::string error;
        std::unique_ptr<SdlDevice> device = tryOpen(rate, shared, error);
        std::lock_guard lock(opening->mutex);
        opening->finished = true;
        if (opening->givenUp)
            return; // closed here, on this thread, as the function ends
        opening->device = std::move(device);
        opening->error = std::move(error);
        opening->done.notify_all();
    };
    {
        std::lock_guard lock(shared_->mutex);
        shared_->opens.push_back(std::move(open));
        if (SdlDevice* old = replaced.release())
            shared_->closes.push_back([old] { delete old; });
    }
    shared_->changed.notify_all();
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, wait, [&] { return opening->finished; })) {
        opening->givenUp = true;
        throw EMCIDeviceError("No sound output could be opened: the sound server does not answer");
    }
    if (!opening->device)
        throw EMCIDeviceError(opening->error);
    return Device(opening->device.release(), Closer{shared_});
}

void SdlDeviceThread::openLater(int rate, Device replaced, std::function<bool()> wanted,
                                Opened opened, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    std::weak_ptr<Shared> shared = shared_;
    auto open = [=, wanted = std::move(wanted), opened = std::move(opened)] {
        std::string error;
        std::unique_ptr<SdlDevice> device;
        while (wanted()) {
            device = tryOpen(rate, shared, error);
            if (device || std::chrono::steady_clock::now() + kRetryPause >= until)
                break;
            std::this_thread::sleep_for(kRetryPause);
        }
        auto owner = shared.lock();
        if (!owner)
            return; // the player has ended; the device closes here
        opened(Device(device.release(), Closer{owner}), error);
    };
    {
        std::lock_guard lock(shared_->mutex);
        shared_->opens.push_back(std::move(open));
        if (SdlDevice* old = replaced.release())
            shared_->closes.push_back([old] { delete old; });
    }
    shared_->changed.notify_all();
}
