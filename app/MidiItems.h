// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/MidiClockOut.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class Application;
class JackMidi;
class Metronome;
class QAction;
class QMenu;

// The menu's MIDI items, after the items for playing Tempivo from outside its
// window, all off at start and not kept: "Taps from MIDI" taps with the
// note-ons and foot-switch presses at the JACK MIDI port "Tempivo:tap in";
// "Send MIDI clock" sends MIDI clock on the strip's beat at "Tempivo:clock
// out" (24 a beat, Start as the strip starts, Stop as it stops); "Follow MIDI
// clock" takes the tempo and the beat from the MIDI clock coming in at "tap
// in" (Start and Continue start the strip on the clock's next beat, Stop
// stops it). The JACK client, with both ports, is open while any of them is
// on. With no JACK server, or when the server goes away, the items go back
// off and their tooltips say why.
class MidiItems : public QObject {
    Q_OBJECT
public:
    // Sets the metronome's tempo as the menu's other tempo items do, and
    // starts the strip when `start`.
    using SetMetronomeTempo = std::function<void(int32_t tempo, QObject* Sender, bool start)>;
    // `tap` counts a tap at a tick, as a press of the space bar; the clock
    // sent follows `metronome`'s strip, and the clock followed sets its tempo
    // (`setMetronomeTempo`) and stops it (`stopStrip`, as a click on the
    // tempo value).
    MidiItems(QMenu& menu, Application& app, Metronome& metronome,
              std::function<void(uint32_t tick)> tap, SetMetronomeTempo setMetronomeTempo,
              std::function<void(QObject* Sender)> stopStrip);

    QAction* TapsFromMidi = nullptr;
    QAction* SendClock = nullptr;
    QAction* FollowClock = nullptr;

private:
    QAction* addItem(const char* name, const char* text, const char* hint,
                     void (MidiItems::*handler)());
    void tapsFromMidiClicked();
    void sendClockClicked();
    void followClockClicked();
    void followClock();
    bool openFor(QAction* item);
    void closeUnlessWanted();
    void switchedOff(QAction* item, const QString& reason);
    void serverLost();
    void handOverGrid();

    Application& app_;
    Metronome& metronome_;
    std::function<void(uint32_t)> tap_;
    SetMetronomeTempo setMetronomeTempo_;
    std::function<void(QObject*)> stopStrip_;
    // The clock followed: whether it ran, its last beat and the strip's period.
    bool followedRuns_ = false;
    int64_t followedBeatNs_ = 0;
    int64_t followedPeriodNs_ = 0;
    JackMidi* midi_ = nullptr;
    // While the clock is sent, the strip's beat is looked at this often and
    // handed to JACK's thread when it changed.
    QTimer gridPoll_;
    ClockGrid grid_;
};
