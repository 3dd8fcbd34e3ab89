// SPDX-License-Identifier: GPL-3.0-or-later
// When the player says a file's pass reaches the speaker: plays FILE through
// the media service for SECONDS and prints "pass NS" (CLOCK_MONOTONIC) each
// time the answer of passStartNs() changes by more than a tenth of a ms, and
// "at NS" when it was asked, for run-passclock to compare with the sink's monitor.
//
// Usage: passclock FILE SECONDS
#include "audio/AudioMediaService.h"
#include "platform/shared/MonotonicClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: passclock FILE SECONDS\n");
        return 2;
    }
    AudioMediaService media;
    media.open(argv[1]);
    media.play();
    const int64_t end = monotonicNs() + int64_t(std::atof(argv[2]) * 1e9);
    int64_t shown = 0;
    while (monotonicNs() < end) {
        if (const std::optional<int64_t> start = media.passStartNs();
            start && std::llabs(*start - shown) > 100000) {
            shown = *start;
            std::printf("pass %lld at %lld\n", static_cast<long long>(shown),
                        static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
