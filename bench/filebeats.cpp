// SPDX-License-Identifier: GPL-3.0-or-later
// The beats the strip follows in each file named: the file's analysis (as the
// program measures it), taken to the octave the metronome keeps.
//
// Usage: filebeats FILE...
// Prints, per file, "# FILE kind bpm" and then its beats in seconds, one a line.
#include "platform/shared/BeatTimes.h"
#include "app/FileBeatGrid.h"
#include "audio/FileTempoMeasure.h"

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: filebeats FILE...\n");
        return 2;
    }
    std::atomic<bool> stop{false};
    for (int i = 1; i < argc; ++i) {
        const FileTempo tempo = measureFileTempo(argv[i], stop);
        std::printf("# %s %d %.4f\n", argv[i], int(tempo.kind), tempo.bpm);
        for (double beat : beatsAtRatio(tempo.beats, followedLevel(tempo.bpm)))
            std::printf("%.4f\n", beat);
        std::fflush(stdout);
    }
    return 0;
}
