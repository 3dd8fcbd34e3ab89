// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TempoMenuTexts.h"

#include "app/TempoRange.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// Turns the tempo text a meter displays into a whole metronome tempo, and words the menu lines
// around it. The shown number is parsed into integer thousandths, then doubled or halved as an
// exact fraction until it rounds into the metronome's range. metronomeTempo and metronomeItemText
// go through the same two steps, so the tempo a menu item announces is the one the metronome gets.
const std::string Unit = " BPM";
} // namespace

std::optional<std::string> shownTempo(const std::string& caption)
{
    // The unit alone gives nothing too, so a returned number is never empty.
    if (caption.size() <= Unit.size() || !caption.ends_with(Unit))
        return std::nullopt;
    return caption.substr(0, caption.size() - Unit.size());
}

namespace {

// A shown number in thousandths, read digit by digit: the C library's readers
// follow the locale's separator, and a half must stay an exact half.
int64_t thousandthsOf(const std::string& shownNumber, const std::string& decimalSeparator)
{
    const bool negative = shownNumber.starts_with("-");
    const size_t point = shownNumber.find(decimalSeparator);
    int64_t thousandths = 0;
    int decimals = 0;
    for (size_t i = negative ? 1 : 0; i < shownNumber.size() && decimals < 3; ++i) {
        // The separator may be several bytes long: this lands on its last one and ++i steps past
        // it. Without a separator, point is npos and no digit counts as a decimal.
        if (i == point) {
            i += decimalSeparator.size() - 1;
            continue;
        }
        const char c = shownNumber[i];
        if (c < '0' || c > '9')
            break;
        // The cap leaves room in 64 bits for the scaling by 1000 below and the doubling in
        // rounded().
        thousandths = std::min<int64_t>(thousandths * 10 + (c - '0'), int64_t(1) << 40);
        if (i > point)
            ++decimals;
    }
    // Pads missing decimals: "120.5" arrives as 1205 with one decimal and leaves as 120500.
    for (; decimals < 3; ++decimals)
        thousandths *= 10;
    return negative ? -thousandths : thousandths;
}

// numerator / denominator to a whole number, halves away from zero.
int64_t rounded(int64_t numerator, int64_t denominator)
{
    const int64_t whole = (2 * std::abs(numerator) + denominator) / (2 * denominator);
    return numerator < 0 ? -whole : whole;
}

// Doubled or halved exactly, as a fraction, until it rounds into the range.
int32_t folded(int64_t thousandths)
{
    // Zero would never leave the doubling loop below.
    if (thousandths <= 0)
        return SlowestTempo;
    int64_t numerator = thousandths;
    int64_t denominator = 1000;
    // Only the test rounds, the fraction stays exact: 49.4 doubles to 98.8 and gives 99, where
    // rounding first would give 98.
    while (rounded(numerator, denominator) > FastestTempo)
        denominator *= 2;
    while (rounded(numerator, denominator) < SlowestTempo)
        numerator *= 2;
    return int32_t(rounded(numerator, denominator));
}

} // namespace

int32_t metronomeTempo(const std::string& shownNumber, const std::string& decimalSeparator)
{
    return folded(thousandthsOf(shownNumber, decimalSeparator));
}

std::string metronomeItemText(const std::string& item, const std::string& shownNumber,
                              const std::string& decimalSeparator)
{
    const int64_t thousandths = thousandthsOf(shownNumber, decimalSeparator);
    const int64_t whole = rounded(thousandths, 1000);
    const int32_t tempo = folded(thousandths);
    if (whole == tempo)
        return item;
    return item + " (" + std::to_string(whole) + " \u2192 " + std::to_string(tempo) + ")";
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
    // snprintf writes the C locale's separator, so the first non-digit is replaced, whichever
    // character it is.
    if (const size_t point = text.find_first_not_of("0123456789"); point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return line + ", spread \u00b1" + text + " ms";
}
