// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/FrameClock.h"
#include "platform/system/MidiTaps.h"

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

class QSocketNotifier;
struct _jack_client;
struct _jack_port;

// A JACK MIDI input port, "Tempivo:tap in", whose note-ons and foot-switch
// presses tap (MidiTaps). Each tap is timed by its event's frame, on
// CLOCK_MONOTONIC in milliseconds (the tick count), not by when the window
// gets to it; the frames' times follow the cycles' earliest wake-ups
// (FrameClock), so that a cycle woken late does not move its taps.
//
// JACK's process thread reads the port without allocating or locking: it
// puts the taps' ticks into a fixed ring and wakes the UI thread through an
// eventfd; the UI thread emits tapped() for each. A server that goes away
// emits lost() once, with the port closed.
class JackMidiIn : public QObject {
    Q_OBJECT
public:
    explicit JackMidiIn(QObject* parent = nullptr);
    ~JackMidiIn() override;

    // Opens the port on the running JACK server (none is started); the
    // reason when it cannot.
    std::optional<QString> open();
    void close();
    bool isOpen() const { return client_ != nullptr; }

Q_SIGNALS:
    void tapped(uint32_t tick);
    void lost();

private:
    static int process(uint32_t frames, void* self);
    static void shutdown(void* self);
    void processCycle(uint32_t frames) noexcept;
    void push(uint32_t tick) noexcept;
    void wakeUi() noexcept;
    void deliver();

    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    MidiTaps reader_;   // the process thread's own
    FrameClock clock_;  // the process thread's own
    double sampleRate_ = 48000;
    int wake_ = -1;   // eventfd
    QSocketNotifier* wakeNotifier_ = nullptr;
    // Single producer (the process thread), single consumer (the UI thread).
    // A full ring drops the newest taps: a flood only loses taps.
    static constexpr uint32_t RingSize = 256;
    std::array<uint32_t, RingSize> ring_{};
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> read_{0};
    std::atomic<bool> serverGone_{false};
};
