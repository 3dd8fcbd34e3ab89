// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/BulkWork.h"

#include <exception>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int kBulkNice = 10;
}

void runAtLowerPriority(const std::function<void()>& work)
{
    std::exception_ptr thrown;
    std::thread worker([&] {
        // Linux takes a thread id here and renices that thread alone, so the caller keeps its
        // priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBulkNice);
        try {
            work();
        } catch (...) {
            // An exception escaping the thread's function would call std::terminate.
            thrown = std::current_exception();
        }
    });
    worker.join();
    // Read only after join(), which makes the worker's write visible here.
    if (thrown)
        std::rethrow_exception(thrown);
}
