// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FileTempoMeasure.h"

#include "audio/FileBeats.h"
#include "audio/MediaFile.h"
#include "audio/MidiFileCheck.h"
#include "audio/MidiTempoMap.h"
#include "audio/TempoDetector.h"

namespace {

// Written tempos outside these are no tempo a musician plays (a MIDI file
// may set one microsecond per quarter note, 60 million BPM).
constexpr double kSlowestWritten = 20;
constexpr double kFastestWritten = 500;

} // namespace

FileTempo measureFileTempo(const std::string& path, const std::atomic<bool>& stop, void (*opened)())
{
    const FileTempo none{FileTempo::Kind::NoSteadyBeat, 0};
    try {
        bool midi = false;
        std::vector<uint8_t> data;
        {
            MediaFile file(path);
            midi = file.isStandardMidi();
            if (midi) {
                if (opened)
                    opened();
                data = file.readAll();
            }
        }
        if (midi) {
            // The line agrees with what Play will do: a file the player
            // refuses shows no tempo.
            checkMidiFile(data, path, &stop);
            std::optional<WrittenTempo> tempo = midiWrittenTempo(data, &stop);
            if (stop.load() || !tempo || tempo->bpm < kSlowestWritten ||
                tempo->bpm > kFastestWritten)
                return none;
            return FileTempo{FileTempo::Kind::Written, tempo->bpm, 0, std::move(tempo->beats)};
        }
        std::optional<DetectedTempo> tempo = detectFileTempo(path, stop, opened);
        if (!tempo)
            return none;
        return FileTempo{FileTempo::Kind::Detected, tempo->bpm, tempo->otherBpm,
                         detectedBeats(tempo->onsetStrength, tempo->framesPerSecond, tempo->bpm)};
    } catch (...) { // unreadable, refused by the player, or out of memory on a huge file
        return none;
    }
}
