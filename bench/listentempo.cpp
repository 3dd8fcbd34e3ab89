// SPDX-License-Identifier: GPL-3.0-or-later
// The heard tempo, for bench/run-listen.
//
//   listentempo --live SECONDS
//     listens to the desktop's sound through the sound module's listener (the
//     ListenService the program loads), and prints every 100 ms, on CLOCK_MONOTONIC:
//     "ms kind bpm other beat_ms period_ms aubio_bpm".
//   listentempo --beats SECONDS < LIST
//     for each "name path" line, feeds the file's first SECONDS as --offline
//     does, from its start, and prints each second's reading: "name seconds
//     kind bpm beat_seconds period_seconds" (times in seconds of the file), the
//     beats a strip that follows the reading at once would show.
//   listentempo --offline SECONDS < LIST
//     for each "name path" line, feeds the file (mono, at the listener's rate)
//     to the online tracker, faster than real time, and prints "name heard
//     other aubio_online file_tempo", the heard tempo SECONDS after the first
//     sound, and the file's tempo measured whole (the offline ceiling).
#include "audio/OnlineTempo.h"
#include "audio/PulseListener.h"
#include "audio/TempoDetector.h"
#include "platform/shared/MonotonicClock.h"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr unsigned Rate = 11025;

// The file as mono at Rate: each channel summed, then the mean of each
// whole number of frames (44.1 kHz to 11.025 kHz); nothing for other rates.
std::vector<float> monoAtRate(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    const int step = info.samplerate / int(Rate);
    if (step < 1 || info.samplerate % int(Rate) != 0)
        return {};
    std::vector<float> mono;
    for (size_t i = 0; i + size_t(step) <= size_t(info.frames); i += size_t(step)) {
        float sum = 0;
        for (int s = 0; s < step; ++s)
            for (int c = 0; c < info.channels; ++c)
                sum += frames[(i + size_t(s)) * size_t(info.channels) + size_t(c)];
        mono.push_back(sum / float(step * info.channels));
    }
    return mono;
}

int offline(double seconds)
{
    std::string name, path;
    while (std::cin >> name >> path) {
        const std::vector<float> mono = monoAtRate(path);
        size_t first = 0;
        while (first < mono.size() && std::abs(mono[first]) < 1e-3f)
            ++first;
        OnlineTempo tempo(Rate);
        const size_t until = std::min(mono.size(), first + size_t(seconds * Rate));
        constexpr size_t Block = 220; // 20 ms, as the capture hands it over
        for (size_t i = 0; i < until; i += Block)
            tempo.feed(mono.data() + i, std::min(Block, until - i));
        const OnlineTempo::Reading& heard = tempo.reading();
        std::atomic<bool> stop{false};
        const std::optional<DetectedTempo> file = detectFileTempo(path, stop);
        std::printf("%s %.3f %.3f %.3f %.3f\n", name.c_str(),
                    heard.kind == OnlineTempo::Reading::Kind::Heard ? heard.bpm : 0.0,
                    heard.otherBpm, heard.aubioBpm, file ? file->bpm : 0.0);
        std::fflush(stdout);
    }
    return 0;
}

int beats(double seconds)
{
    std::string name, path;
    while (std::cin >> name >> path) {
        const std::vector<float> mono = monoAtRate(path);
        OnlineTempo tempo(Rate);
        const size_t until = std::min(mono.size(), size_t(seconds * Rate));
        constexpr size_t Block = 220;
        double next = 1;
        for (size_t i = 0; i < until; i += Block) {
            tempo.feed(mono.data() + i, std::min(Block, until - i));
            if (tempo.fedSeconds() < next)
                continue;
            next += 1;
            const OnlineTempo::Reading& heard = tempo.reading();
            std::printf("%s %.3f %d %.3f %.4f %.5f\n", name.c_str(), tempo.fedSeconds(),
                        int(heard.kind), heard.bpm, heard.beatSeconds, heard.periodSeconds);
        }
        std::fflush(stdout);
    }
    return 0;
}

int live(double seconds)
{
    PulseListener listener;
    listener.listen(ListenService::Source::Desktop, [] {});
    const int64_t end = monotonicNs() + int64_t(seconds * 1e9);
    while (monotonicNs() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const HeardTempo heard = listener.heard();
        const ListenService::Status status = listener.status();
        std::printf("%.1f %d %d %.3f %.3f %.1f %.1f %.3f\n", double(monotonicNs()) / 1e6,
                    int(status.state), int(heard.kind), heard.bpm, heard.otherBpm,
                    double(heard.beatNs) / 1e6, double(heard.periodNs) / 1e6, heard.aubioBpm);
        std::fflush(stdout);
    }
    listener.stop();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--offline") == 0)
        return offline(std::atof(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--beats") == 0)
        return beats(std::atof(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--live") == 0)
        return live(std::atof(argv[2]));
    std::fprintf(
        stderr,
        "usage: listentempo --live SECONDS | --offline SECONDS < LIST | --beats SECONDS < LIST\n");
    return 2;
}
