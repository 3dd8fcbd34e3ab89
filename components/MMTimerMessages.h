// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The timer component's messages, UTF-8, with printf-style %d placeholders.
extern const std::string_view STimerEventFailed;
extern const std::string_view SIntervalRange;
extern const std::string_view SResolutionRange;
extern const std::string_view SResolutionOverInterval;

// Replaces each %d, in order, by the next argument as a signed decimal, and %% by
// %. The text is never handed to printf: any other conversion stays literal text.
std::string FormatTimerMessage(std::string_view text, std::initializer_list<int32_t> args);
