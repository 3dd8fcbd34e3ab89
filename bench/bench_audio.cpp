// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the media service on a real sound server; run through
// bench/run-audio, which starts a private PulseAudio with a null sink. The
// sink's monitor is recorded through SDL's capture, and each sample's time is
// worked out from the capture callback's clock. Every output callback is timed
// (SDL_OpenAudioDevice is taken over below). Prints figures, never fails.

#include "AudioMediaService.h"
#include "MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <dlfcn.h>
#include <fluidsynth.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace fixtures;
using Clock = std::chrono::steady_clock;

namespace {

// Times how fast AudioMediaService opens, starts and ends playback, and what it costs in memory
// and CPU, next to baselines built on SDL or FluidSynth alone. main() works in three stages whose
// order matters: opens while nothing else holds SDL's audio, then latencies heard through Monitor,
// then CPU with Monitor closed. The service's outputs and RawTone's pass through the
// SDL_OpenAudioDevice defined here, which puts timedCallback around their callbacks. That function
// stores durations in callbackTimes while the CPU stage has it switched on. Event times all come
// from nowNs(), so a time taken in an audio thread can be subtracted from one taken in main().
constexpr int kRate = 48000;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}
double ms(int64_t ns)
{
    return double(ns) / 1e6;
}
void sleepMs(int n)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(n));
}

// Takes a copy, so the caller's order stays as it was. With an even count it gives the upper of
// the two middle values: of ten values, index 5, the sixth smallest. An empty list gives NAN.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// For an empty list minmax_element returns the end iterator, which must not be dereferenced, hence
// the empty() tests below. A -1 from a wait that timed out counts as a value like the rest and
// shows up as the minimum.
void figure(const char* name, const std::vector<double>& v, const char* unit, const char* note)
{
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-46s median %7.1f %s  (min %.1f, max %.1f, n=%zu)  %s\n", name, median(v), unit,
                v.empty() ? NAN : *lo, v.empty() ? NAN : *hi, v.size(), note);
}

// The second field of statm counts resident pages, so with 4096-byte pages 25600 of them make 100
// MiB. Gives 0 when the file cannot be opened or parsed.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// User and system time of the whole process, so the threads of SDL and of the service count, while
// the sound server, a process of its own, does not.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// How long the output callbacks take, while switched on.
struct CallbackTimes {
    // Allocated up front, 262144 entries, so that the audio thread never allocates while it is
    // being timed.
    std::vector<int64_t> ns = std::vector<int64_t>(1 << 18);
    // Goes on counting past the end of ns. Writers drop what does not fit, and stop() reads no
    // further than the smaller of the two.
    std::atomic<size_t> count{0};
    std::atomic<bool> on{false};
    double periodMs = 0; // of the output opened last

    void start()
    {
        // Zeroed before recording is switched on, so that the first duration stored lands at index
        // 0.
        count = 0;
        on = true;
    }
    // Microseconds, sorted.
    std::vector<double> stop()
    {
        on = false;
        std::vector<double> us;
        for (size_t i = 0; i < std::min(count.load(), ns.size()); ++i)
            us.push_back(double(ns[i]) / 1e3);
        std::sort(us.begin(), us.end());
        return us;
    }
} callbackTimes;

// What the opener asked SDL to call. A pointer to this record travels to SDL as the user data in
// place of the opener's own.
struct TimedCallback {
    SDL_AudioCallback inner;
    void* data;
};
std::deque<TimedCallback> timedCallbacks; // one per output opened; the deque never moves them

void SDLCALL timedCallback(void* self, Uint8* stream, int bytes)
{
    auto* timed = static_cast<TimedCallback*>(self);
    int64_t t0 = nowNs();
    timed->inner(timed->data, stream, bytes);
    int64_t took = nowNs() - t0;
    // Only the storing depends on the switch. The clock is read twice either way, so a callback
    // costs nearly the same in and out of a measurement.
    if (callbackTimes.on.load(std::memory_order_relaxed)) {
        size_t i = callbackTimes.count.fetch_add(1);
        if (i < callbackTimes.ns.size())
            callbackTimes.ns[i] = took;
    }
}

// Expects the times sorted, as CallbackTimes::stop() returns them. A quantile is the element at
// the rank rounded down: for 750 times, p99 is index 0.99 * 749 = 741.51, so 741. A period of
// 5.333 ms becomes 5333 us, of which a longest callback of 53.3 us is 1.0 %.
void callbackFigure(const char* name, const std::vector<double>& us, double periodMs,
                    const char* note)
{
    auto at = [&](double q) { return us.empty() ? NAN : us[size_t(q * double(us.size() - 1))]; };
    double period = periodMs * 1000;
    std::printf("%-46s p50 %6.1f us  p99 %6.1f us  max %7.1f us  (n=%zu; buffer period %.0f us, "
                "max %.1f %% of it)  %s\n",
                name, at(0.5), at(0.99), at(1.0), us.size(), period, at(1.0) / period * 100, note);
}

// Records the sink's monitor; remembers when sound was first and last heard.
struct Monitor {
    SDL_AudioDeviceID device = 0;
    // Both times are in nowNs() nanoseconds, with -1 for nothing heard since reset(). The capture
    // thread writes them while main() reads, hence the atomics.
    std::atomic<int64_t> first{-1};
    std::atomic<int64_t> last{-1};

    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        auto* m = static_cast<Monitor*>(self);
        int64_t now = nowNs();
        auto* s = reinterpret_cast<const float*>(stream);
        // A frame is two 4-byte floats. This holds because open() allows SDL no change of format,
        // so SDL converts whatever the device delivers.
        int frames = bytes / 8;
        // The threshold of 2e-5 lies below one step of 16-bit sound (1/32768, about 3.1e-5), so
        // even the quietest 16-bit sample other than zero is heard.
        for (int i = 0; i < frames; ++i)
            if (std::fabs(s[2 * i]) > 2e-5f || std::fabs(s[2 * i + 1]) > 2e-5f) {
                // The buffer's end is taken as the present, so each frame lies earlier by its
                // distance from the end. In a buffer of 128 frames, frame 0 is dated 128 / 48000
                // s, about 2.67 ms, before the callback.
                int64_t at = now - int64_t(frames - i) * 1000000000 / kRate;
                // A failed exchange overwrites the expected value, so it must be set to -1 again
                // for each sample. The exchange succeeds only while first is still -1, which keeps
                // the earliest sound, while last moves on with every audible sample.
                int64_t none = -1;
                m->first.compare_exchange_strong(none, at);
                m->last.store(at);
            }
    }
    bool open()
    {
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 128;
        want.callback = callback;
        want.userdata = this;
        // Asks for the default recording device. The SDL_OpenAudioDevice below hands captures
        // straight on, so this callback is not among those timed.
        device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (device)
            SDL_PauseAudioDevice(device, 0);
        return device != 0;
    }
    // Call it only once the sink has gone quiet: sound still draining from the round before would
    // be taken for the first sound of the next.
    void reset()
    {
        first = -1;
        last = -1;
    }
    // Time from `t0` to the first sound, or -1 after a second.
    double awaitFirst(int64_t t0)
    {
        // The loop only notices that sound has come. The result rests on the time the callback
        // worked out, so the 1 ms polling adds nothing to it.
        for (int i = 0; i < 1000 && first.load() < 0; ++i)
            sleepMs(1);
        return first.load() < 0 ? -1 : ms(first.load() - t0);
    }
    ~Monitor()
    {
        // Closing ends the callbacks, which use this object through their user data, so it must
        // happen before the members go.
        if (device)
            SDL_CloseAudioDevice(device);
    }
};

// The least an SDL callback player can do: a tone while unpaused.
struct RawTone {
    SDL_AudioDeviceID device = 0;
    std::atomic<bool> loud{true};
    double phase = 0;
    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        auto* t = static_cast<RawTone*>(self);
        auto* s = reinterpret_cast<float*>(stream);
        for (int i = 0; i < bytes / 8; ++i) {
            // Silence skips the sine, so as the CPU baseline this is little more than the cost of
            // a running device.
            float v = t->loud ? float(0.5 * std::sin(t->phase)) : 0.0f;
            // The phase is kept from one callback to the next, so the tone has no jump between
            // buffers. A step is about 0.0576 radians. Even when starting from phase 0, where the
            // sine is zero, the second frame is already near 0.029, far above Monitor's threshold.
            t->phase += 2 * M_PI * 440 / kRate;
            s[2 * i] = s[2 * i + 1] = v;
        }
    }
    // SDL opens a device paused and this leaves it so: the caller unpauses it at the moment it
    // wants to measure from.
    bool open()
    {
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 256;
        want.callback = callback;
        want.userdata = this;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return device != 0;
    }
    ~RawTone()
    {
        if (device)
            SDL_CloseAudioDevice(device);
    }
};

// A busy song: chords, bass, strings and drums for `seconds`.
QByteArray busySong(int seconds)
{
    // One track event: the ticks since the event before it, as a variable-length number, then its
    // bytes.
    auto ev = [](uint32_t delta, std::initializer_list<int> bytes) {
        QByteArray e = varlen(delta);
        for (int b : bytes)
            e.append(char(b));
        return e;
    };
    QByteArray piano = ev(0, {0xC0, 0}), bass = ev(0, {0xC1, 33}), strings = ev(0, {0xC2, 48}),
               drums;
    const int beats = seconds * 2; // 120 BPM, 480 ticks a beat
    for (int b = 0; b < beats; ++b) {
        // The root rises by two semitones every four beats and starts over after sixteen: beat 9
        // gives 9 / 4 % 4 = 2, so 48 + 4 = 52.
        int root = 48 + (b / 4 % 4) * 2;
        // In each track the deltas of a round must add up to the same musical time, or the parts
        // drift apart. Here 440 ticks of chord and 40 up to a volume event make one beat of 480.
        piano += ev(0, {0x90, root + 12, 90}) + ev(0, {0x90, root + 16, 90}) +
                 ev(0, {0x90, root + 19, 90}) + ev(440, {0x80, root + 12, 0}) +
                 ev(0, {0x80, root + 16, 0}) + ev(0, {0x80, root + 19, 0}) + ev(40, {0xB0, 7, 100});
        bass += ev(0, {0x91, root - 12, 100}) + ev(480, {0x81, root - 12, 0});
        // Strings hold for four beats, so they are written on every fourth one only: 1900 + 20 =
        // 1920 = 4 * 480 ticks.
        if (b % 4 == 0)
            strings += ev(0, {0x92, root + 7, 70}) + ev(0, {0x92, root + 24, 70}) +
                       ev(1900, {0x82, root + 7, 0}) + ev(0, {0x82, root + 24, 0}) +
                       ev(20, {0xB2, 7, 100});
        // Two halves of 240 ticks. Note 38 is loud on odd beats and has velocity 1 on even ones,
        // since a note-on with velocity 0 would mean note-off.
        drums += ev(0, {0x99, 36, 110}) + ev(0, {0x99, 42, 80}) + ev(240, {0x89, 36, 0}) +
                 ev(0, {0x99, 42, 80}) + ev(0, {0x99, 38, b % 2 ? 100 : 1}) +
                 ev(240, {0x89, 38, 0});
    }
    // The 5 must match the chunks that follow: one track for the tempo and four with notes.
    return midiHeader(1, 5) + chunk("MTrk", tempoEvent() + endOfTrack()) +
           chunk("MTrk", piano + endOfTrack()) + chunk("MTrk", bass + endOfTrack()) +
           chunk("MTrk", strings + endOfTrack()) + chunk("MTrk", drums + endOfTrack());
}

// FluidSynth alone, as an application would use it: time from the last
// audible sample to its own end flag, in rendered milliseconds.
double fluidDoneAfterSilence(const QByteArray& song)
{
    // A null handler drops FluidSynth's warnings, for the rest of the process and not just for
    // this synth.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    // Must be set before the synth is made from these settings. The frame counts below are turned
    // into milliseconds at the same rate.
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, MidiSynth::soundFontPath().c_str(), 1);
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, song.constData(), size_t(song.size()));
    fluid_player_play(player);
    std::vector<float> block(2 * 64);
    long frame = 0, lastSound = 0;
    // No audio driver is involved: the player advances only as blocks are rendered, so this runs
    // as fast as the CPU allows. The limit of 30 rendered seconds ends the loop even if the player
    // never reports its end.
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frame < 30L * kRate) {
        // Both channels go into one buffer, left from offset 0 and right from offset 1 with a
        // stride of 2, which interleaves them.
        fluid_synth_write_float(synth, 64, block.data(), 0, 2, block.data(), 1, 2);
        // Anything under one 16-bit step counts as silence. Halving the interleaved index gives
        // the frame: index 101 is the right sample of frame 50.
        for (int i = 0; i < 128; ++i)
            if (std::fabs(block[size_t(i)]) >= 1.0f / 32768)
                lastSound = frame + i / 2;
        frame += 64;
    }
    // Taken down in the reverse order of creation, because the player uses the synth and the synth
    // uses the settings.
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return double(frame - lastSound) * 1000 / kRate;
}

// Wall time, so waiting on other threads or the disk counts too.
double timed(const std::function<void()>& f)
{
    int64_t t0 = nowNs();
    f();
    return ms(nowNs() - t0);
}

} // namespace

// The media service opens its outputs through this (the static library is part
// of this program); each callback is wrapped in a timed one on its way to SDL.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowedChanges)
{
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    // RTLD_NEXT finds the definition after this program's in the search order, which is SDL's own.
    // Calling it by name here would only call this function again.
    static auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    if (iscapture || !desired->callback)
        return real(device, iscapture, desired, obtained, allowedChanges);
    // The record has to be complete before the device is opened, as SDL keeps its address. Records
    // are never removed, so the address holds for the rest of the run.
    timedCallbacks.push_back({desired->callback, desired->userdata});
    SDL_AudioSpec wrapped = *desired, have{};
    wrapped.callback = timedCallback;
    wrapped.userdata = &timedCallbacks.back();
    SDL_AudioDeviceID id = real(device, 0, &wrapped, obtained ? obtained : &have, allowedChanges);
    const SDL_AudioSpec& got = obtained ? *obtained : have;
    // Each successful output overwrites this, so a caller must read it before the next one opens.
    // 256 samples at 48000 Hz give 5.33 ms.
    if (id)
        callbackTimes.periodMs = 1000.0 * got.samples / got.freq;
    return id;
}

int main()
{
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "bench_audio: run it through bench/run-audio (a private sound "
                             "server with a null sink)\n");
        return 2;
    }
    // Line buffering shows each figure as it is ready even when the output goes to a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    // Writes the bytes into the temporary directory, which is deleted when main() returns, and
    // gives the path in the encoding the file system uses.
    auto file = [&](const char* name, const QByteArray& bytes) {
        QString p = dir.filePath(name);
        write(p, bytes);
        return QFile::encodeName(p).toStdString();
    };
    const std::string tone = file("tone.wav", wav({Tone{48000, 2, 1.0, 440, 0.5}}));
    const std::string longWav = file("long.wav", wav({Tone{44100, 2, 6.0, 440, 0.5}}));
    const QByteArray songBytes = midiFormat1(0.5);
    const std::string song = file("song.mid", songBytes);
    // Eight seconds outlast the 4.3 seconds that a CPU measurement plays: 300 ms to settle and
    // 4000 ms counted.
    const std::string busy = file("busy.mid", busySong(8));
    std::printf("SoundFont: %s\n\n", MidiSynth::soundFontPath().c_str());

    // Opens, with no other SDL user: each open starts SDL's audio afresh.
    double rssStart = residentMiB();
    // Both the bare load and the first open below read a cached SoundFont.
    QFile font(QString::fromStdString(MidiSynth::soundFontPath()));
    if (font.open(QIODevice::ReadOnly))
        while (!font.read(1 << 20).isEmpty()) {
        }
    // The time includes making and deleting the synth as well as loading the font.
    double bareLoad = timed([] {
        fluid_settings_t* s = new_fluid_settings();
        fluid_synth_t* y = new_fluid_synth(s);
        fluid_synth_sfload(y, MidiSynth::soundFontPath().c_str(), 1);
        delete_fluid_synth(y);
        delete_fluid_settings(s);
    });
    {
        AudioMediaService service;
        std::vector<double> wavOpens, midiOpens, repeats, midiRepeats;
        // Files at two rates in turn: each open needs a device of its own. The
        // device it replaces is closed on the device thread, which takes some
        // 12 ms (SDL lets the sound drain for two buffers): the pause lets that
        // end before the next open, as a user choosing files does.
        for (int i = 0; i < 10; ++i) {
            wavOpens.push_back(timed([&] { service.open(i % 2 ? tone : longWav); }));
            service.close();
            sleepMs(50);
        }
        // The poll's replay: close, then open the same file at once (it keeps
        // its device and rewinds), then play.
        service.open(tone);
        for (int i = 0; i < 10; ++i)
            repeats.push_back(timed([&] {
                service.close();
                service.open(tone);
                service.play();
            }));
        service.close();
        // Read after the WAV opens and before any MIDI file is opened, so that the growth up to
        // rssFont is what the first MIDI open leaves in memory.
        double rssWav = residentMiB();
        double first = timed([&] { service.open(song); });
        service.close();
        double rssFont = residentMiB();
        for (int i = 0; i < 10; ++i) {
            midiOpens.push_back(timed([&] { service.open(i % 2 ? song : busy); }));
            service.close();
            sleepMs(50);
        }
        // Opened once outside the timing, so that every timed round repeats a file that has just
        // been open.
        service.open(busy);
        for (int i = 0; i < 10; ++i)
            midiRepeats.push_back(timed([&] {
                service.close();
                service.open(busy);
                service.play();
            }));
        service.close();
        std::printf("%-46s %7.1f ms  (target <= 150; SoundFont load alone %.1f ms, ratio %.2f)\n",
                    "first MIDI open (loads the SoundFont)", first, bareLoad, first / bareLoad);
        figure("later MIDI open (two songs in turn)", midiOpens, "ms",
               "(target <= 30; a second of the song rendered ahead)");
        figure("WAV open (two rates in turn: a new device)", wavOpens, "ms", "");
        figure("repeat of a WAV: close, open, play", repeats, "ms", "(rewound on its thread)");
        figure("repeat of a busy MIDI song", midiRepeats, "ms", "(rewound on its thread)");
        std::printf("%-46s %7d  (for 22 opens and 20 repeats)\n", "media read afresh",
                    service.mediaOpened());
        std::printf("%-46s %7.1f MiB at start, %.1f MiB after WAV opens, %.1f MiB with the "
                    "SoundFont (+%.1f)\n\n",
                    "resident memory", rssStart, rssWav, rssFont, rssFont - rssWav);
    }

    // Set before SDL starts, so that it leaves SIGINT and SIGTERM alone and an interrupt ends the
    // program as usual.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Monitor and RawTone open devices without starting SDL's audio themselves, so it has to be up
    // from here on.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "bench_audio: %s\n", SDL_GetError());
        return 1;
    }
    {
        Monitor monitor;
        if (!monitor.open()) {
            std::fprintf(stderr, "bench_audio: no capture of the monitor: %s\n", SDL_GetError());
            return 1;
        }
        sleepMs(500);

        // Play to the first sound on the sink.
        std::vector<double> raw, wavPlay, midiPlay;
        {
            RawTone baseline;
            baseline.open();
            sleepMs(200);
            for (int i = 0; i < 10; ++i) {
                monitor.reset();
                int64_t t0 = nowNs();
                SDL_PauseAudioDevice(baseline.device, 0);
                raw.push_back(monitor.awaitFirst(t0));
                SDL_PauseAudioDevice(baseline.device, 1);
                // Lets the tone still in the buffers drain, so that the next reset() starts from
                // silence.
                sleepMs(150);
            }
        }
        AudioMediaService service;
        for (auto [path, out] : {std::pair{&tone, &wavPlay}, std::pair{&song, &midiPlay}}) {
            for (int i = 0; i < 10; ++i) {
                service.open(*path);
                // Gives whatever open() left running time to finish, so that the figure covers
                // play() alone.
                sleepMs(150);
                monitor.reset();
                int64_t t0 = nowNs();
                service.play();
                out->push_back(monitor.awaitFirst(t0));
                service.close();
                sleepMs(100);
            }
        }
        double base = median(raw);
        figure("play to first sound: bare SDL callback", raw, "ms", "(baseline)");
        char note[96];
        std::snprintf(note, sizeof note, "(target <= 25; %.2f x baseline)", median(wavPlay) / base);
        figure("play to first sound: WAV", wavPlay, "ms", note);
        std::snprintf(note, sizeof note, "(target <= 40; %.2f x baseline)",
                      median(midiPlay) / base);
        figure("play to first sound: MIDI", midiPlay, "ms", note);

        // Last sound on the sink to mode() reporting Stopped.
        std::vector<double> midiEnd, wavEnd;
        for (auto [path, out] : {std::pair{&song, &midiEnd}, std::pair{&tone, &wavEnd}}) {
            for (int i = 0; i < 5; ++i) {
                service.open(*path);
                sleepMs(100);
                monitor.reset();
                service.play();
                while (service.mode() != MediaMode::Stopped)
                    sleepMs(1);
                // Taken before the wait below. Since mode() is polled about once a millisecond, it
                // can be late by roughly that much.
                int64_t stopped = nowNs();
                // Sound on its way through the sink may reach the monitor after Stopped is
                // reported. The wait lets it arrive, so that last is final when it is read.
                sleepMs(400);
                // If the last sound came at 1000 ms and Stopped at 1040 ms, this is 40. Sound
                // heard after Stopped makes it negative.
                out->push_back(ms(stopped - monitor.last.load()));
                service.close();
            }
        }
        // Renders the same bytes as the song file, so both figures are about the same ending.
        double fluidDone = fluidDoneAfterSilence(songBytes);
        std::snprintf(note, sizeof note,
                      "(target <= 100; FluidSynth's own end flag: %.0f ms, ratio %.3f)", fluidDone,
                      median(midiEnd) / fluidDone);
        figure("MIDI last sound to Stopped", midiEnd, "ms", note);
        figure("WAV last sound to Stopped", wavEnd, "ms", "(negative = Stopped too early)");
        std::printf("\n");
    }

    // CPU while playing (the monitor closed), against an SDL device playing silence.
    // The callbacks are timed over the same seconds.
    std::vector<double> callbacks;
    // Opening and the first 300 ms stay out of the count, and so does stop(), because the
    // percentage is worked out before it. It is a share of one core: 0.2 CPU seconds over 4
    // seconds give 5 %, and several busy threads could pass 100. Each call replaces the contents
    // of callbacks, so copy them before the next.
    auto cpu = [&](const std::function<void()>& start, const std::function<void()>& stop) {
        start();
        sleepMs(300);
        double c0 = cpuSeconds();
        int64_t t0 = nowNs();
        callbackTimes.start();
        sleepMs(4000);
        callbacks = callbackTimes.stop();
        double percent = (cpuSeconds() - c0) / (double(nowNs() - t0) / 1e9) * 100;
        stop();
        return percent;
    };
    double idle;
    {
        RawTone silence;
        silence.loud = false;
        silence.open();
        // Nothing is left for stop() to do: the device closes with silence at the end of the
        // block, before the service plays.
        idle = cpu([&] { SDL_PauseAudioDevice(silence.device, 0); }, [] {});
    }
    std::vector<double> idleCallbacks = callbacks;
    // Saved now, as the service's next output replaces it.
    double idlePeriod = callbackTimes.periodMs;
    AudioMediaService service;
    double wavCpu = cpu(
        [&] {
            service.open(longWav);
            service.play();
        },
        [&] { service.close(); });
    std::vector<double> wavCallbacks = callbacks;
    double wavPeriod = callbackTimes.periodMs;
    double midiCpu = cpu(
        [&] {
            service.open(busy);
            service.play();
        },
        [&] { service.close(); });
    std::vector<double> midiCallbacks = callbacks;
    double midiPeriod = callbackTimes.periodMs;
    callbackFigure("callback: SDL device playing silence", idleCallbacks, idlePeriod, "(baseline)");
    callbackFigure("callback: 44.1 kHz stereo WAV", wavCallbacks, wavPeriod, "");
    callbackFigure("callback: busy MIDI song (5 tracks)", midiCallbacks, midiPeriod, "");
    std::printf("\n");
    std::printf("%-46s %7.1f %%  (baseline)\n", "CPU: SDL device playing silence", idle);
    std::printf("%-46s %7.1f %%  (%.2f x baseline)\n", "CPU: 44.1 kHz stereo WAV", wavCpu,
                wavCpu / idle);
    std::printf("%-46s %7.1f %%  (%.2f x baseline)\n", "CPU: busy MIDI song (5 tracks)", midiCpu,
                midiCpu / idle);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
