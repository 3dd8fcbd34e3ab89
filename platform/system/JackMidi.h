// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/SeqLockCell.h"
#include "platform/system/FrameClock.h"
#include "platform/system/MidiClockIn.h"
#include "platform/system/MidiClockOut.h"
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

// Tempivo's JACK MIDI client, "Tempivo", with two ports: "tap in", whose
// note-ons and foot-switch presses tap (MidiTaps), and "clock out", which
// sends MIDI clock on the strip's beat (MidiClockOut). Each tap is timed by its event's frame, on
// CLOCK_MONOTONIC in milliseconds (the tick count), not by when the window
// gets to it; the frames' times follow the cycles' earliest wake-ups
// (FrameClock), so that a cycle woken late does not move its taps.
//
// JACK's process thread reads the port without allocating or locking: it
// puts the taps' ticks into a fixed ring and wakes the UI thread through an
// eventfd; the UI thread emits tapped() for each. The clock coming in goes the
// same way, through a SeqLockCell, the UI thread woken for a transport change
// at once and otherwise at most every 20 ms, so that a flood of clocks cannot
// keep it busy. The strip's beat reaches it
// the other way, through a SeqLockCell the UI thread writes: the process
// thread never waits for the UI thread, and takes the last whole grid it read
// should the UI thread be storing through every try. Each clock goes on the
// frame that its time on CLOCK_MONOTONIC falls on, the frames' times
// following the cycles' earliest wake-ups (FrameClock) and JACK's clock moved
// onto CLOCK_MONOTONIC. A server that goes away emits lost() once, with the
// client closed.
class JackMidi : public QObject {
    Q_OBJECT
public:
    explicit JackMidi(QObject* parent = nullptr);
    ~JackMidi() override;

    // Opens the client and its ports on the running JACK server (none is
    // started); the reason when it cannot.
    std::optional<QString> open();
    void close();
    bool isOpen() const { return client_ != nullptr; }
    // The strip's beat for "clock out", from the UI thread; nothing is sent
    // until a grid that runs is given.
    void setClockGrid(const ClockGrid& grid) { grid_.store(grid); }
    // What the MIDI clock coming in at "tap in" says (MidiClockIn), on the UI
    // thread; clockChanged() tells when it changed.
    FollowedClock followedClock() const { return followed_.load(); }

Q_SIGNALS:
    void tapped(uint32_t tick);
    void clockChanged();
    void lost();

private:
    static int process(uint32_t frames, void* self);
    static void shutdown(void* self);
    void processCycle(uint32_t frames) noexcept;
    void follow(const uint8_t* bytes, size_t size, int64_t atNs) noexcept;
    void sendClock(uint32_t frames, uint32_t cycleStart, bool timed) noexcept;
    int64_t monotonicMinusJackNs() noexcept;
    void push(uint32_t tick) noexcept;
    void wakeUi() noexcept;
    void deliver();

    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    _jack_port* clockPort_ = nullptr;
    MidiTaps reader_;   // the process thread's own
    FrameClock clock_;  // the process thread's own
    FrameClock tapClock_{false}; // the same frames at their own spacing, for taps
    MidiClockOut clockOut_; // the process thread's own
    MidiClockOut::Events events_{}; // the process thread's own
    int64_t monotonicMinusJackNs_ = 0; // the process thread's own
    bool clocksCompared_ = false;      // the process thread's own
    SeqLockCell<ClockGrid> grid_;
    MidiClockIn clockIn_; // the process thread's own
    int64_t clockWokeNs_ = 0; // the process thread's own
    SeqLockCell<FollowedClock> followed_;
    std::atomic<bool> clockNews_{false};
    FollowedClock followedSeen_; // the UI thread's own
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
    std::atomic<uint32_t> cycles_{0}; // the process thread's count, for close()
};
