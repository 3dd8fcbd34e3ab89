// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HeardLine.h"

#include "app/FileTempoLine.h"

namespace {
// Heard as a detected file tempo is: the same numbers, the same second level.
FileTempo asFileTempo(const HeardTempo& heard)
{
    FileTempo tempo;
    tempo.kind = FileTempo::Kind::Detected;
    tempo.bpm = heard.bpm;
    tempo.otherBpm = heard.otherBpm;
    return tempo;
}
} // namespace

std::optional<std::string> heardNumber(const HeardTempo& heard, const std::string& decimalSeparator)
{
    // Written as a negation so that NaN is turned away along with zero and below.
    if (heard.kind != HeardTempo::Kind::Heard || !(heard.bpm > 0))
        return std::nullopt;
    return fileTempoNumber(asFileTempo(heard), std::nullopt, decimalSeparator);
}

std::string heardLine(const ListenService::Status& status, const HeardTempo& heard,
                      const std::string& decimalSeparator)
{
    // The state of the listening comes first: a tempo heard earlier is not shown once the sound
    // server is lost.
    switch (status.state) {
    case ListenService::State::Reconnecting:
        return "Heard: no sound server, trying again…";
    case ListenService::State::Failed:
        return status.noSuchDevice ? "Heard: no such device" : "Heard: no sound server";
    case ListenService::State::Listening:
        break;
    default:
        return "Heard: listening…";
    }
    if (heard.kind == HeardTempo::Kind::NoSteadyBeat)
        return "Heard: no steady beat";
    // Listening, but with no tempo to show yet: the same words as before the listening began.
    if (!heardNumber(heard, decimalSeparator))
        return "Heard: listening…";
    const std::string fileLine = fileTempoLine(asFileTempo(heard), std::nullopt, decimalSeparator);
    // Skips the colon and the space after it, so "File: ≈ 124.0 BPM" becomes "Heard: ≈ 124.0 BPM".
    // The wording of fileTempoLine must keep that prefix.
    return "Heard: " + fileLine.substr(fileLine.find(':') + 2);
}
