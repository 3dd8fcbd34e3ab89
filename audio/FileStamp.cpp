// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FileStamp.h"

#include <sys/stat.h>

// Turns a stat() result into a comparable stamp; the path overload runs stat() first.
FileStamp stampOf(const struct stat& st)
{
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // The change time still moves when a rewrite's modification time is set back.
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}
