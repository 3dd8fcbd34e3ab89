// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/WindowThreads.h"

#include "platform/shared/RealtimeThread.h"

#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
// The name Qt gives its thread that reads the X connection.
constexpr const char* X11EventReader = "QXcbEventQueue";

// Each thread of this process whose name is `name`.
template <typename Each> void forThreadsNamed(const std::string& name, Each each)
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string comm;
        std::getline(std::ifstream("/proc/self/task/" + tid + "/comm"), comm);
        if (comm == name)
            each(pid_t(std::stol(tid)));
    }
    closedir(tasks);
}
} // namespace

void raiseWindowThreads(int niceLevel)
{
    askToRaiseAboveNormal(gettid(), niceLevel);
    forThreadsNamed(X11EventReader, [&](pid_t tid) { askToRaiseAboveNormal(tid, niceLevel); });
}
