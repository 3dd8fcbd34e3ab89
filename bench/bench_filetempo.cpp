// SPDX-License-Identifier: GPL-3.0-or-later
// Accuracy and speed of the file tempo's detection on the clips that
// make-tempo-clips.py renders (see run-filetempo), next to plain aubio: the
// median of its beat intervals and its own final estimate.
//
// Usage: bench_filetempo CLIPDIR
//        bench_filetempo --list LIST CLIPDIR
// The second form prints, for each clip LIST names (its first word per line),
// "name bpm other median aubio" for score-filetempo.py to score, and after it
// one line per beat level weighed: "# name multiple bpm evidence...".
#include "app/FileTempoLine.h"
#include "audio/FileTempoMeasure.h"
#include "audio/TempoDetector.h"

#include <sys/resource.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Score {
    const char* name;
    int clips = 0;
    int acc1 = 0;
    int acc2 = 0;
    int inLine = 0; // the first value or the "(or ...)" second within 4 %
    double errorSum = 0;

    void add(double estimate, double truth, double other = 0)
    {
        ++clips;
        for (double value : {estimate, other})
            if (std::abs(value - truth) <= 0.04 * truth) {
                ++inLine;
                break;
            }
        if (std::abs(estimate - truth) <= 0.04 * truth) {
            ++acc1;
            errorSum += std::abs(estimate - truth);
        }
        for (double multiple : {0.5, 1.0 / 3, 2.0 / 3, 1.0, 1.5, 2.0, 3.0})
            if (std::abs(estimate * multiple - truth) <= 0.04 * truth) {
                ++acc2;
                break;
            }
    }
    void print() const
    {
        std::printf("%-34s Acc1 %3d/%d (%5.1f %%)  Acc2 %3d/%d (%5.1f %%)  in the line %5.1f %%  "
                    "mean |error| where Acc1 %.3f BPM\n",
                    name, acc1, clips, 100.0 * acc1 / clips, acc2, clips, 100.0 * acc2 / clips,
                    100.0 * inLine / clips, acc1 ? errorSum / acc1 : 0.0);
    }
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A three-minute stereo 44.1 kHz file: the first clip, repeated.
std::string makeLongFile(const std::string& dir, const std::string& clip)
{
    std::string path = dir + "/three-minutes.wav";
    SF_INFO info{};
    SNDFILE* in = sf_open(clip.c_str(), SFM_READ, &info);
    if (!in)
        return {};
    std::vector<float> sound(size_t(info.frames * info.channels));
    sf_readf_float(in, sound.data(), info.frames);
    sf_close(in);
    SF_INFO outInfo{};
    outInfo.samplerate = 44100;
    outInfo.channels = info.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &outInfo);
    for (sf_count_t written = 0; written < 180 * 44100; written += info.frames)
        sf_writef_float(out, sound.data(),
                        std::min<sf_count_t>(info.frames, 180 * 44100 - written));
    sf_close(out);
    return path;
}

double decodeOnly(const std::string& path)
{
    double start = cpuSeconds();
    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> block(size_t(4096 * info.channels));
    while (sf_readf_float(in, block.data(), 4096) > 0) {
    }
    sf_close(in);
    return cpuSeconds() - start;
}

// A format-0 MIDI file of 9.58 million tempo changes (100 and 150 BPM by
// turns, one tick apart), just under the 64 MiB the player reads.
std::string makeHugeMidi(const std::string& dir)
{
    std::string path = dir + "/tempo-changes.mid";
    const uint32_t changes = 9'580'000;
    const uint32_t length = changes * 7 + 4;
    std::ofstream out(path, std::ios::binary);
    out.write("MThd\0\0\0\6\0\0\0\1\1\xE0", 14);
    char size[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    out.write("MTrk", 4).write(size, 4);
    // Written a piece at a time, so that the benchmark's own memory stays small.
    std::string piece;
    for (uint32_t i = 0; i < changes; ++i) {
        uint32_t micros = i % 2 ? 400000 : 600000;
        piece += {char(1), char(0xFF), char(0x51), char(3), char(micros >> 16), char(micros >> 8),
                  char(micros)};
        if (piece.size() > (1 << 20)) {
            out.write(piece.data(), long(piece.size()));
            piece.clear();
        }
    }
    piece += {char(0), char(0xFF), char(0x2F), char(0)};
    out.write(piece.data(), long(piece.size()));
    return path;
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double stopLatencyMs(const std::string& path, int afterMs)
{
    std::atomic<bool> stop{false};
    std::thread worker([&] { measureFileTempo(path, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    auto asked = std::chrono::steady_clock::now();
    stop = true;
    worker.join();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
        .count();
}

} // namespace

int listEstimates(const std::string& listPath, const std::string& dir)
{
    std::ifstream list(listPath);
    std::string line;
    std::atomic<bool> stop{false};
    while (std::getline(list, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (name.empty())
            continue;
        DetectedTempo t = detectFileTempo(dir + "/" + name + ".wav", stop).value_or(DetectedTempo{});
        std::printf("%s %.4f %.4f %.4f %.4f\n", name.c_str(), t.bpm, t.otherBpm, t.medianBpm,
                    t.aubioBpm);
        // The evidence of each level weighed, for train-beat-level.py.
        for (const BeatLevel& level : t.levels) {
            std::printf("# %s %.6f %.4f", name.c_str(), level.multiple, level.bpm);
            for (double value : level.evidence)
                std::printf(" %.6f", value);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--list")
        return listEstimates(argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_filetempo CLIPDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::ifstream list(dir + "/clips.txt");
    std::string name;
    double truth;
    Score refined{"refined, no taps"}, tapped{"refined, taps within +-5 %"},
        median{"aubio: median beat interval"}, own{"aubio: its own tempo"};
    std::atomic<bool> stop{false};
    std::string firstClip;
    std::printf("%-34s %8s %9s %9s %9s %9s %9s\n", "clip", "true", "refined", "(or)", "tapped",
                "median", "aubio");
    for (int i = 0; list >> name >> truth; ++i) {
        std::string path = dir + "/" + name + ".wav";
        if (firstClip.empty())
            firstClip = path;
        std::optional<DetectedTempo> tempo = detectFileTempo(path, stop);
        DetectedTempo t = tempo.value_or(DetectedTempo{});
        // Taps spread evenly over +-5 % of the truth.
        double taps = truth * (1 + 0.05 * ((i * 7 % 11) - 5) / 5.0);
        double withTaps = tempo ? tempoNearTapped(t.bpm, taps) : 0;
        refined.add(t.bpm, truth, t.otherBpm);
        tapped.add(withTaps, truth);
        median.add(t.medianBpm, truth);
        own.add(t.aubioBpm, truth);
        std::printf("%-34s %8.2f %9.3f %9.3f %9.3f %9.3f %9.3f\n", name.c_str(), truth, t.bpm,
                    t.otherBpm, withTaps, t.medianBpm, t.aubioBpm);
    }
    std::printf("\n");
    for (const Score* score : {&refined, &tapped, &median, &own})
        score->print();

    std::string longFile = makeLongFile(dir, firstClip);
    if (longFile.empty())
        return 1;
    double decode = decodeOnly(longFile);
    double start = cpuSeconds();
    detectFileTempo(longFile, stop);
    double analyse = cpuSeconds() - start;
    std::printf("\n3-minute stereo 44.1 kHz WAV, CPU seconds on one thread: decoding alone %.3f s, "
                "analysis %.3f s = 1/%.0f of its length (%.1fx decoding)\n",
                decode, analyse, 180 / analyse, analyse / decode);

    // How soon a measurement under way ends once it is told to stop (what a
    // newly opened file or quitting waits for), over a few stops at spread times.
    double worst = 0;
    for (int i = 1; i <= 5; ++i) {
        std::atomic<bool> stopNow{false};
        std::thread worker([&] { detectFileTempo(longFile, stopNow); });
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * i));
        auto asked = std::chrono::steady_clock::now();
        stopNow = true;
        worker.join();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - asked)
                                    .count());
    }
    std::printf("stopping a measurement under way: at most %.2f ms from the request to its "
                "thread's end (5 stops)\n",
                worst);

    std::string midi = makeHugeMidi(dir);
    long before = peakResidentKiB();
    std::atomic<bool> keepGoing{false};
    double started = cpuSeconds();
    FileTempo written = measureFileTempo(midi, keepGoing);
    double seconds = cpuSeconds() - started;
    std::printf("64 MiB MIDI file, 9.58 million tempo changes: %.3f BPM in %.2f CPU s, peak "
                "resident memory +%ld MiB (the file itself is 64 MiB)\n",
                written.bpm, seconds, (peakResidentKiB() - before) / 1024);
    worst = 0;
    for (int i = 1; i <= 5; ++i)
        worst = std::max(worst, stopLatencyMs(midi, 40 * i));
    std::printf("stopping its measurement under way: at most %.2f ms (5 stops)\n", worst);
    std::remove(midi.c_str());
    return 0;
}
