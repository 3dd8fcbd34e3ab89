// SPDX-License-Identifier: GPL-3.0-or-later
// A Link peer of its own that prints the session's beats on CLOCK_MONOTONIC,
// to measure another peer's clicks and strip against (run-link):
//   "beat <ms> <beat number> <tempo> <place in bar>" at each session beat
//   (quantum 1), its place 0 on the session's bar lines of QUANTUM beats,
//   "tempo <ms> <bpm>" when the session's tempo changes, as this peer hears it,
//   "peers <ms> <n>" when the number of peers changes.
// Link keeps time on CLOCK_MONOTONIC_RAW; each time printed is moved onto
// CLOCK_MONOTONIC with the offset read right then.
// Usage: linkbeats SECONDS [QUANTUM]   (QUANTUM: 4 unless given)
#include <ableton/Link.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace {
double clockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CLOCK_MONOTONIC minus CLOCK_MONOTONIC_RAW, the closest of a few readings.
double monotonicMinusRawMs()
{
    double closest = 1e9, offset = 0;
    for (int i = 0; i < 5; ++i) {
        const double before = clockMs(CLOCK_MONOTONIC_RAW);
        const double monotonic = clockMs(CLOCK_MONOTONIC);
        const double after = clockMs(CLOCK_MONOTONIC_RAW);
        if (after - before < closest) {
            closest = after - before;
            offset = monotonic - (before + after) / 2;
        }
    }
    return offset;
}

double monotonicMs(std::chrono::microseconds raw)
{
    return double(raw.count()) / 1e3 + monotonicMinusRawMs();
}

std::mutex printing;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: linkbeats SECONDS [QUANTUM]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const double quantum = argc == 3 ? std::atof(argv[2]) : 4;
    ableton::Link link(120);
    link.setTempoCallback([&link](double bpm) {
        std::lock_guard lock(printing);
        std::printf("tempo %.3f %.6f\n", monotonicMs(link.clock().micros()), bpm);
        std::fflush(stdout);
    });
    link.setNumPeersCallback([&link](std::size_t peers) {
        std::lock_guard lock(printing);
        std::printf("peers %.3f %zu\n", monotonicMs(link.clock().micros()), peers);
        std::fflush(stdout);
    });
    link.enable(true);

    const auto end = link.clock().micros() + std::chrono::microseconds(int64_t(seconds * 1e6));
    double lastBeat = -1e9;
    while (link.clock().micros() < end) {
        // Each beat is read again shortly before it is due, so a change of the
        // session's tempo or beat since is in it.
        auto state = link.captureAppSessionState();
        const auto now = link.clock().micros();
        double next = std::floor(state.beatAtTime(now, 1)) + 1;
        if (next <= lastBeat)
            next = lastBeat + 1;
        const auto at = state.timeAtBeat(next, 1);
        if (at - now > std::chrono::milliseconds(60)) {
            std::this_thread::sleep_for(at - now - std::chrono::milliseconds(50));
            continue;
        }
        std::this_thread::sleep_for(at - now);
        lastBeat = next;
        std::lock_guard lock(printing);
        // The beat's place in the bar, rounded: its phase is a hair below a
        // whole number as often as above.
        const double place = std::fmod(std::round(state.phaseAtTime(at, quantum)), quantum);
        std::printf("beat %.3f %.0f %.6f %.0f\n", monotonicMs(at), next, state.tempo(), place);
        std::fflush(stdout);
    }
    return 0;
}
