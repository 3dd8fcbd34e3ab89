#include "FileTempoLine.h"

#include "TapTempo.h"

#include <array>
#include <cmath>

double tempoNearTapped(double detected, double tapped)
{
    static constexpr std::array<double, 5> kMultiples{0.5, 2.0 / 3.0, 1.0, 1.5, 2.0};
    double best = detected;
    for (double multiple : kMultiples) {
        double candidate = detected * multiple;
        if (std::abs(std::log(candidate / tapped)) < std::abs(std::log(best / tapped)))
            best = candidate;
    }
    return best;
}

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

std::string fileTempoLine(const FileTempo& tempo, std::optional<double> tapped,
                          const std::string& decimalSeparator)
{
    std::optional<double> bpm = shownFileTempo(tempo, tapped);
    switch (tempo.kind) {
    case FileTempo::Kind::Measuring:
        return "File: measuring…";
    case FileTempo::Kind::NoSteadyBeat:
        return "File: no steady beat";
    case FileTempo::Kind::Written:
        return "File: " + formatTempo(*bpm, decimalSeparator);
    case FileTempo::Kind::Detected:
        break;
    }
    // Whole tenths, not printf: the locale may already have changed printf's separator.
    long long tenths = std::llround(*bpm * 10);
    return "File: ≈ " + std::to_string(tenths / 10) + decimalSeparator +
           std::to_string(tenths % 10) + " BPM";
}
