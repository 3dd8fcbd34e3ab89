// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/JackMidi.h"

#include "platform/shared/MonotonicClock.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// JACK's library prints every failed connection attempt; the window says why
// instead.
void quiet(const char*) {}
} // namespace

JackMidi::JackMidi(QObject* parent) : QObject(parent)
{
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw std::runtime_error("No event channel for the MIDI taps");
    wakeNotifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &JackMidi::deliver);
}

JackMidi::~JackMidi()
{
    close();
    delete wakeNotifier_;
    ::close(wake_);
}

std::optional<QString> JackMidi::open()
{
    if (client_ != nullptr)
        return std::nullopt;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Tempivo", JackNoStartServer, &status);
    if (client == nullptr)
        return QStringLiteral("No JACK server is running. Start one (with QjackCtl, or "
                              "\"jackd -d alsa\") and switch this on again.");
    port_ = jack_port_register(client, "tap in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    clockPort_ =
        jack_port_register(client, "clock out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    serverGone_.store(false);
    reader_ = MidiTaps{};
    clock_ = FrameClock{};
    tapClock_ = FrameClock(false);
    clockOut_ = MidiClockOut{};
    clockIn_ = MidiClockIn{};
    clockWokeNs_ = 0;
    followed_.store(FollowedClock{});
    followedSeen_ = FollowedClock{};
    clocksCompared_ = false;
    sampleRate_ = double(jack_get_sample_rate(client));
    if (port_ == nullptr || clockPort_ == nullptr ||
        jack_set_process_callback(client, &JackMidi::process, this) != 0) {
        jack_client_close(client);
        port_ = nullptr;
        clockPort_ = nullptr;
        return QStringLiteral("The JACK server refused Tempivo's MIDI ports.");
    }
    jack_on_shutdown(client, &JackMidi::shutdown, this);
    client_ = client;
    if (jack_activate(client) != 0) {
        close();
        return QStringLiteral("The JACK server refused to run Tempivo's MIDI ports.");
    }
    return std::nullopt;
}

void JackMidi::close()
{
    if (client_ == nullptr)
        return;
    // A clock that runs ends with its Stop: two cycles, at most 100 ms.
    grid_.store(ClockGrid{});
    const uint32_t seen = cycles_.load();
    for (int waited = 0; waited < 100 && cycles_.load() - seen < 2 && !serverGone_.load(); ++waited)
        usleep(1000);
    jack_client_close(client_); // returns once the process thread has stopped
    client_ = nullptr;
    port_ = nullptr;
    clockPort_ = nullptr;
    read_.store(written_.load());
}

int JackMidi::process(uint32_t frames, void* self)
{
    static_cast<JackMidi*>(self)->processCycle(frames);
    return 0;
}

void JackMidi::shutdown(void* self)
{
    auto* in = static_cast<JackMidi*>(self);
    in->serverGone_.store(true);
    in->wakeUi();
}

// Each tap's frame is timed on JACK's clock in microseconds, then moved onto
// CLOCK_MONOTONIC by the two clocks' difference, so that nothing hangs on
// which clock JACK keeps. The clocks go out first, whatever comes in.
void JackMidi::processCycle(uint32_t frames) noexcept
{
    jack_nframes_t cycleStart = 0;
    jack_time_t wokeUs = 0;
    jack_time_t nextUs = 0;
    float periodUs = 0;
    const bool timed =
        jack_get_cycle_times(client_, &cycleStart, &wokeUs, &nextUs, &periodUs) == 0;
    if (timed) {
        clock_.cycle(cycleStart, int64_t(wokeUs), sampleRate_);
        tapClock_.cycle(cycleStart, int64_t(wokeUs), sampleRate_);
    } else {
        cycleStart = jack_last_frame_time(client_);
    }
    sendClock(frames, cycleStart, timed);
    cycles_.fetch_add(1, std::memory_order_release);
    void* buffer = jack_port_get_buffer(port_, frames);
    const uint32_t events = jack_midi_get_event_count(buffer);
    if (events == 0)
        return;
    const int64_t jackToMonotonicUs = monotonicMinusJackNs() / 1000;
    bool any = false;
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        const auto timeUs = [&](const FrameClock& clock) {
            return (timed ? clock.timeUs(event.time)
                          : int64_t(jack_frames_to_time(client_, cycleStart + event.time))) +
                   jackToMonotonicUs;
        };
        follow(event.buffer, event.size, timeUs(clock_) * 1000);
        const int taps = reader_.feed(event.buffer, event.size);
        const auto tick = uint32_t(timeUs(tapClock_) / 1000);
        for (int t = 0; t < taps; ++t)
            push(tick);
        any = any || taps > 0;
    }
    if (any)
        wakeUi();
}

// A transport change wakes the UI thread at once, a beat or a new length at
// most every 20 ms.
void JackMidi::follow(const uint8_t* bytes, size_t size, int64_t atNs) noexcept
{
    const int64_t runs = clockIn_.clock().runs;
    if (!clockIn_.feed(bytes, size, atNs))
        return;
    followed_.store(clockIn_.clock());
    constexpr int64_t WakeEveryNs = 20000000;
    if (clockIn_.clock().runs == runs && atNs - clockWokeNs_ < WakeEveryNs)
        return;
    clockWokeNs_ = atNs;
    clockNews_.store(true);
    wakeUi();
}

// JACK's clock and CLOCK_MONOTONIC, read side by side: a reading taken while
// the thread was held off between the two (more than 20 us apart) is not
// trusted, and one within 5 us of the kept difference leaves it as it is, so
// that the clocks' frames do not flicker between two neighbours.
int64_t JackMidi::monotonicMinusJackNs() noexcept
{
    const auto beforeUs = int64_t(jack_get_time());
    const int64_t monotonic = monotonicNs();
    const auto afterUs = int64_t(jack_get_time());
    const int64_t difference = monotonic - (beforeUs + afterUs) * 500;
    if (!clocksCompared_ || (afterUs - beforeUs <= 20 &&
                             std::abs(difference - monotonicMinusJackNs_) > 5000)) {
        monotonicMinusJackNs_ = difference;
        clocksCompared_ = true;
    }
    return monotonicMinusJackNs_;
}

// The cycle's frames on CLOCK_MONOTONIC, and the clocks that fall on them.
void JackMidi::sendClock(uint32_t frames, uint32_t cycleStart, bool timed) noexcept
{
    void* buffer = jack_port_get_buffer(clockPort_, frames);
    jack_midi_clear_buffer(buffer);
    const double firstUs =
        timed ? clock_.exactTimeUs(0) : double(jack_frames_to_time(client_, cycleStart));
    const double firstNs = firstUs * 1000 + double(monotonicMinusJackNs());
    const int count = clockOut_.cycle(grid_.load(), firstNs, 1e9 / sampleRate_, frames, events_);
    for (int i = 0; i < count; ++i)
        jack_midi_event_write(buffer, events_[size_t(i)].frame, &events_[size_t(i)].byte, 1);
}

void JackMidi::push(uint32_t tick) noexcept
{
    const uint32_t written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) >= RingSize)
        return;
    ring_[written % RingSize] = tick;
    written_.store(written + 1, std::memory_order_release);
}

void JackMidi::wakeUi() noexcept
{
    const uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void JackMidi::deliver()
{
    uint64_t count = 0;
    while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    const uint32_t written = written_.load(std::memory_order_acquire);
    for (uint32_t read = read_.load(std::memory_order_relaxed); read != written; ++read) {
        const uint32_t tick = ring_[read % RingSize];
        read_.store(read + 1, std::memory_order_release);
        if (client_ != nullptr)
            Q_EMIT tapped(tick);
    }
    if (client_ != nullptr && clockNews_.exchange(false)) {
        const FollowedClock clock = followed_.load();
        if (!(clock == followedSeen_)) {
            followedSeen_ = clock;
            Q_EMIT clockChanged();
        }
    }
    if (client_ != nullptr && serverGone_.exchange(false)) {
        close();
        Q_EMIT lost();
    }
}
