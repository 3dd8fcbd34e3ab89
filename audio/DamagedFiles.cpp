// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/DamagedFiles.h"

#include <deque>
#include <mutex>

namespace {

struct Found {
    std::string path;
    FileStamp stamp;
    std::string why;
};

// A few are plenty: a damaged file is found again should it fall out.
constexpr size_t kKept = 32;

std::mutex mutex;
std::deque<Found> noted;

} // namespace

namespace DamagedFiles {

void note(const std::string& path, const FileStamp& stamp, const std::string& why)
{
    std::lock_guard lock(mutex);
    for (const Found& f : noted)
        if (f.path == path && f.stamp == stamp)
            return;
    noted.push_back(Found{path, stamp, why});
    if (noted.size() > kKept)
        noted.pop_front();
}

std::optional<std::string> found(const std::string& path, const FileStamp& stamp)
{
    // The noting threads run below the window's priority: never wait for them.
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock)
        return std::nullopt;
    for (const Found& f : noted)
        if (f.path == path && f.stamp == stamp)
            return f.why;
    return std::nullopt;
}

} // namespace DamagedFiles
