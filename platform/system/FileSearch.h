// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File attribute bits as the file search reports them.
namespace FileAttr {
inline constexpr uint32_t ReadOnly = 1;
inline constexpr uint32_t Hidden = 2;
inline constexpr uint32_t System = 4;
inline constexpr uint32_t VolumeLabel = 8;
inline constexpr uint32_t Directory = 16;
inline constexpr uint32_t Archive = 32;
} // namespace FileAttr

struct FoundEntry {
    std::string name;    // the name as stored in its folder
    uint32_t attributes; // FileAttr bits
};

// Searches the folder of a path for the entries that match its last component.
class FileSearch {
public:
    virtual ~FileSearch() = default;
    // The entries of the folder of `path` whose names match the last component of
    // `path` (wildcards * and ?, letter case ignored), in the order the folder
    // delivers them. Empty when nothing matches, when `path` ends in its folder
    // separator, or when the folder cannot be read and holds no entry of exactly
    // that name.
    virtual std::vector<FoundEntry> find(const std::string& path) = 0;
};
