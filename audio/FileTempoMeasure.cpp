#include "FileTempoMeasure.h"

#include "MediaFile.h"
#include "MidiTempoMap.h"
#include "TempoDetector.h"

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
            std::optional<double> tempo = midiFileTempo(data);
            return tempo ? FileTempo{FileTempo::Kind::Written, *tempo} : none;
        }
        std::optional<DetectedTempo> tempo = detectFileTempo(path, stop, opened);
        return tempo ? FileTempo{FileTempo::Kind::Detected, tempo->bpm} : none;
    } catch (...) { // unreadable, or out of memory on a huge file
        return none;
    }
}
