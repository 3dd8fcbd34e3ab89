// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/FileSearch.h"

#include <map>
#include <string>
#include <vector>

// An in-memory file search: the entries scripted for a path, in the order given;
// none for any other path. Records every path searched.
class FakeFileSearch final : public FileSearch {
public:
    std::map<std::string, std::vector<FoundEntry>> entries;
    std::vector<std::string> searched;

    std::vector<FoundEntry> find(const std::string& path) override
    {
        searched.push_back(path);
        const auto found = entries.find(path);
        return found == entries.end() ? std::vector<FoundEntry>() : found->second;
    }
};
