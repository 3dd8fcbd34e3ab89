// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/FileTempo.h"

#include <optional>
#include <string>

// Works out the tempo of the open file in the background.
class FileTempoService {
public:
    virtual ~FileTempoService() = default;
    // Starts measuring `path` and drops any measurement under way.
    virtual void measure(const std::string& path) = 0;
    // No file is open any more.
    virtual void clear() = 0;
    // Nothing while no file is measured.
    virtual std::optional<FileTempo> current() const = 0;
};
