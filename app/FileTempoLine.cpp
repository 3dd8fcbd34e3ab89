// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileTempoLine.h"

#include "app/TapTempo.h"

#include <array>
#include <charconv>
#include <cmath>

// Chooses the tempo to show for a file, formats it, and reads a shown number back. shownFileTempo
// picks the value, fileTempoNumber turns it into digits and fileTempoLine puts words around them,
// so the line and the number agree. The tapped tempo moves a detected tempo only, through
// tempoNearTapped, which needs both its tempos above zero because it compares logarithms.
double tempoNearTapped(double detected, double tapped)
{
    static constexpr std::array<double, 7> kMultiples{0.5, 2.0 / 3.0, 0.75, 1.0,
                                                      4.0 / 3.0, 1.5,        2.0};
    double best = detected;
    for (double multiple : kMultiples) {
        double candidate = detected * multiple;
        // Logarithms make half and double equally far. Detected 80 with 118 tapped gives 120, by
        // x3/2, as 106.7 is further off. Only a strictly nearer candidate wins, so a tie with the
        // detected tempo leaves it unchanged.
        if (std::abs(std::log(candidate / tapped)) < std::abs(std::log(best / tapped)))
            best = candidate;
    }
    return best;
}

namespace {

// Whole tenths, not printf: the locale may already have changed printf's separator.
std::string tenthsText(double bpm, const std::string& decimalSeparator)
{
    // Rounded before it is split, so that a carry reaches the whole part: 119.96 becomes 1200
    // tenths, shown as 120.0.
    long long tenths = std::llround(bpm * 10);
    return std::to_string(tenths / 10) + decimalSeparator + std::to_string(tenths % 10);
}

} // namespace

std::optional<double> shownFileTempo(const FileTempo& tempo, std::optional<double> tapped)
{
    switch (tempo.kind) {
    case FileTempo::Kind::Written:
        return tempo.bpm;
    case FileTempo::Kind::Detected:
        return tapped && *tapped > 0 ? tempoNearTapped(tempo.bpm, *tapped) : tempo.bpm;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> fileTempoNumber(const FileTempo& tempo, std::optional<double> tapped,
                                           const std::string& decimalSeparator)
{
    std::optional<double> bpm = shownFileTempo(tempo, tapped);
    if (!bpm)
        return std::nullopt;
    if (tempo.kind == FileTempo::Kind::Written) {
        std::string text = formatTempo(*bpm, decimalSeparator);
        return text.substr(0, text.size() - 4); // without " BPM"
    }
    return tenthsText(*bpm, decimalSeparator);
}

std::optional<double> tappedTempo(const std::string& shownNumber,
                                  const std::string& decimalSeparator)
{
    std::string number = shownNumber;
    size_t at = number.find(decimalSeparator);
    // from_chars reads a point whatever the locale, so "120,000" has to become "120.000" first.
    if (at != std::string::npos)
        number.replace(at, decimalSeparator.size(), ".");
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be a number; trailing characters give nothing.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

std::string fileTempoLine(const FileTempo& tempo, std::optional<double> tapped,
                          const std::string& decimalSeparator)
{
    switch (tempo.kind) {
    case FileTempo::Kind::Measuring:
        return "File: measuring…";
    case FileTempo::Kind::NoSteadyBeat:
        return "File: no steady beat";
    case FileTempo::Kind::Written:
        return "File: " + *fileTempoNumber(tempo, tapped, decimalSeparator) + " BPM";
    case FileTempo::Kind::Detected:
        break;
    }
    // The number is there to dereference, since shownFileTempo has a value for each detected
    // tempo.
    std::string line = "File: ≈ " + *fileTempoNumber(tempo, tapped, decimalSeparator) + " BPM";
    // Taps settle which level it is; without them, a second level nearly as
    // likely is named.
    bool tappedIn = tapped && *tapped > 0;
    if (tempo.otherBpm > 0 && !tappedIn)
        line += " (or " + tenthsText(tempo.otherBpm, decimalSeparator) + ")";
    return line;
}
