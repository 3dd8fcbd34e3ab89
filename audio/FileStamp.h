// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

// Tells one state of a file from another: the same path rewritten (or
// replaced) since it was looked at has another stamp.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st);
// None when the path cannot be looked at.
std::optional<FileStamp> stampOf(const std::string& path);
