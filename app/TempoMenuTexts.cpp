// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempoMenuTexts.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int32_t SlowestTempo = 50;
constexpr int32_t FastestTempo = 200;
const std::string Unit = " BPM";
} // namespace

std::optional<std::string> shownTempo(const std::string& caption)
{
    if (caption.size() <= Unit.size() || !caption.ends_with(Unit))
        return std::nullopt;
    return caption.substr(0, caption.size() - Unit.size());
}

int32_t metronomeTempo(const std::string& shownNumber, const std::string& decimalSeparator)
{
    // Read digit by digit in thousandths: the C library's readers follow the
    // locale's separator, and a half must stay an exact half.
    const bool negative = shownNumber.starts_with("-");
    const size_t point = shownNumber.find(decimalSeparator);
    int64_t thousandths = 0;
    int decimals = 0;
    for (size_t i = negative ? 1 : 0; i < shownNumber.size() && decimals < 3; ++i) {
        if (i == point) {
            i += decimalSeparator.size() - 1;
            continue;
        }
        const char c = shownNumber[i];
        if (c < '0' || c > '9')
            break;
        thousandths = std::min<int64_t>(thousandths * 10 + (c - '0'), int64_t(1) << 40);
        if (i > point)
            ++decimals;
    }
    for (; decimals < 3; ++decimals)
        thousandths *= 10;
    const int64_t whole = (thousandths + 500) / 1000; // halves away from zero
    return int32_t(std::clamp<int64_t>(negative ? -whole : whole, SlowestTempo, FastestTempo));
}

std::string tapsLine(int32_t presses, std::optional<double> spreadMs,
                     const std::string& decimalSeparator)
{
    std::string line = "Taps: " + std::to_string(presses);
    if (!spreadMs)
        return line;
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", *spreadMs);
    std::string text = number;
    if (const size_t point = text.find_first_not_of("0123456789"); point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return line + ", spread \u00b1" + text + " ms";
}
