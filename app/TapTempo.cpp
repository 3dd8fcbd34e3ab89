// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TapTempo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// The tempo's last digits depend on a 64-bit significand; a wider long double
// (128-bit on arm64) would round differently without a word.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the tempo needs the x87 extended format");

std::optional<long double> averageTempo(uint32_t elapsed, int32_t intervals)
{
    if (elapsed == 0 || intervals <= 0)
        return std::nullopt;
    // Two divisions in this order, as the meter has always computed them; the
    // product form 60000 * n / elapsed rounds differently in the last digit.
    const long double perInterval = static_cast<long double>(elapsed) / intervals;
    return 60000.0L / perInterval;
}

std::string formatTempo(long double tempo, const std::string& decimalSeparator)
{
    // Neither has digits to round: printf writes "inf" or "nan" with no exponent.
    if (std::isnan(tempo))
        return "NAN BPM";
    if (std::isinf(tempo))
        return tempo < 0 ? "-INF BPM" : "INF BPM";
    // printf rounds exactly, ties to even: 18 significant digits d.ddd...e±x.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", tempo);
    const bool negative = buffer[0] == '-';
    const char* mantissa = buffer + (negative ? 1 : 0);
    std::string digits;
    const char* p = mantissa;
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += *p;
    }
    const long exponent = std::strtol(p + 1, nullptr, 10);

    // Put the digits in place: `integerDigits` of them before the separator.
    long integerDigits = exponent + 1;
    if (integerDigits < 0) {
        digits.insert(0, std::string(static_cast<size_t>(-integerDigits), '0'));
        integerDigits = 0;
    }
    const size_t kept = static_cast<size_t>(integerDigits) + 3;
    if (digits.size() < kept + 1)
        digits.append(kept + 1 - digits.size(), '0');

    // Half up at the third decimal, on the decimal digits.
    std::string rounded = digits.substr(0, kept);
    if (digits[kept] >= '5') {
        size_t i = rounded.size();
        while (i > 0 && rounded[i - 1] == '9')
            rounded[--i] = '0';
        if (i == 0)
            rounded = "1" + rounded;
        else
            ++rounded[i - 1];
    }

    std::string integerPart = rounded.substr(0, rounded.size() - 3);
    const std::string decimals = rounded.substr(rounded.size() - 3);
    const size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
    const bool allZero = rounded.find_first_not_of('0') == std::string::npos;

    std::string text = negative && !allZero ? "-" : "";
    return text + integerPart + decimalSeparator + decimals + " BPM";
}
