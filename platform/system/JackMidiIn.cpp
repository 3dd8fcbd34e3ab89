// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/JackMidiIn.h"

#include "platform/shared/MonotonicClock.h"

#include <QSocketNotifier>
#include <cerrno>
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

// Hands taps from JACK's process thread to the UI thread. Each cycle, processCycle() feeds the
// port's events to the tap reader, turns a tap's frame into a millisecond tick and calls push();
// one wakeUi() then covers the whole cycle. The notifier runs deliver(), which empties the ring
// and also handles a server shutdown, flagged by the same wake-up. open() must finish its resets
// before jack_activate(), as from there on the process thread uses those fields without a lock.
JackMidiIn::JackMidiIn(QObject* parent) : QObject(parent)
{
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw std::runtime_error("No event channel for the MIDI taps");
    wakeNotifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &JackMidiIn::deliver);
}

JackMidiIn::~JackMidiIn()
{
    // Stops JACK's callbacks first, since they write to wake_; the notifier goes before the
    // descriptor it watches is closed.
    close();
    delete wakeNotifier_;
    ::close(wake_);
}

std::optional<QString> JackMidiIn::open()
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
    serverGone_.store(false);
    reader_ = MidiTaps{};
    clock_ = FrameClock{};
    sampleRate_ = double(jack_get_sample_rate(client));
    if (port_ == nullptr || jack_set_process_callback(client, &JackMidiIn::process, this) != 0) {
        // client_ is still null here, so close() would do nothing; the local handle is closed
        // directly.
        jack_client_close(client);
        port_ = nullptr;
        return QStringLiteral("The JACK server refused Tempivo's MIDI input port.");
    }
    jack_on_shutdown(client, &JackMidiIn::shutdown, this);
    // Set before activation because processCycle() uses client_ from its first cycle, and close()
    // below needs it if activation fails.
    client_ = client;
    if (jack_activate(client) != 0) {
        close();
        return QStringLiteral("The JACK server refused to run Tempivo's MIDI input.");
    }
    return std::nullopt;
}

void JackMidiIn::close()
{
    if (client_ == nullptr)
        return;
    jack_client_close(client_); // returns once the process thread has stopped
    client_ = nullptr;
    port_ = nullptr;
    // Discards taps not yet delivered, so that a later open() does not emit them. written_ can no
    // longer move here.
    read_.store(written_.load());
}

int JackMidiIn::process(uint32_t frames, void* self)
{
    static_cast<JackMidiIn*>(self)->processCycle(frames);
    return 0;
}

// Called by JACK, not by the UI thread, so it only raises the flag; deliver() does the closing.
void JackMidiIn::shutdown(void* self)
{
    auto* in = static_cast<JackMidiIn*>(self);
    in->serverGone_.store(true);
    in->wakeUi();
}

// Each tap's frame is timed on JACK's clock in microseconds, then moved onto
// CLOCK_MONOTONIC by the two clocks' difference read now, so that nothing
// hangs on which clock JACK keeps.
void JackMidiIn::processCycle(uint32_t frames) noexcept
{
    jack_nframes_t cycleStart = 0;
    jack_time_t wokeUs = 0;
    jack_time_t nextUs = 0;
    float periodUs = 0;
    const bool timed =
        jack_get_cycle_times(client_, &cycleStart, &wokeUs, &nextUs, &periodUs) == 0;
    if (timed)
        clock_.cycle(cycleStart, int64_t(wokeUs), sampleRate_);
    else
        cycleStart = jack_last_frame_time(client_);
    void* buffer = jack_port_get_buffer(port_, frames);
    const uint32_t events = jack_midi_get_event_count(buffer);
    if (events == 0)
        return;
    const auto jackNowUs = int64_t(jack_get_time());
    const int64_t monotonicNowUs = monotonicNs() / 1000;
    bool any = false;
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        // The reader keeps its state between events, so every event goes through it, also those
        // that give no tap.
        const int taps = reader_.feed(event.buffer, event.size);
        if (taps == 0)
            continue;
        const int64_t atUs = timed ? clock_.timeUs(event.time)
                                   : int64_t(jack_frames_to_time(client_, cycleStart + event.time));
        // The tap's age on JACK's clock is taken off the monotonic time. With JACK at 2000000, the
        // tap at 1990000 and monotonic 5000000, the age is 10000 us and the tick 4990.
        const auto tick = uint32_t((monotonicNowUs - (jackNowUs - atUs)) / 1000);
        for (int t = 0; t < taps; ++t)
            push(tick);
        any = true;
    }
    if (any)
        wakeUi();
}

void JackMidiIn::push(uint32_t tick) noexcept
{
    const uint32_t written = written_.load(std::memory_order_relaxed);
    // The counters run freely and wrap; unsigned subtraction still gives the fill level, e.g.
    // written 2 and read 4294967295 make 3.
    if (written - read_.load(std::memory_order_acquire) >= RingSize)
        return;
    ring_[written % RingSize] = tick;
    // The release store comes after the slot is filled, so a reader that sees the new count also
    // sees the tick.
    written_.store(written + 1, std::memory_order_release);
}

void JackMidiIn::wakeUi() noexcept
{
    const uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void JackMidiIn::deliver()
{
    uint64_t count = 0;
    // Resets the eventfd before written_ is loaded: a tap pushed after that load raises a new
    // wake-up instead of being left behind.
    while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    const uint32_t written = written_.load(std::memory_order_acquire);
    for (uint32_t read = read_.load(std::memory_order_relaxed); read != written; ++read) {
        const uint32_t tick = ring_[read % RingSize];
        read_.store(read + 1, std::memory_order_release);
        // Checked for every tap, as a slot connected to tapped() may call close(); the remaining
        // taps are then dropped.
        if (client_ != nullptr)
            Q_EMIT tapped(tick);
    }
    // exchange() clears the flag so the loss is reported once, and closing first means slots of
    // lost() already see isOpen() false.
    if (client_ != nullptr && serverGone_.exchange(false)) {
        close();
        Q_EMIT lost();
    }
}
