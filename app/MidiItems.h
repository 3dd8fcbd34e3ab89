// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/MidiClockOut.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class Application;
class JackMidi;
class Metronome;
class QAction;
class QMenu;

// The menu's MIDI items, after the items for playing Tempivo from outside its
// window, both off at start and not kept: "Taps from MIDI" taps with the
// note-ons and foot-switch presses at the JACK MIDI port "Tempivo:tap in";
// "Send MIDI clock" sends MIDI clock on the strip's beat at "Tempivo:clock
// out" (24 a beat, Start as the strip starts, Stop as it stops). The JACK
// client, with both ports, is open while either item is on. With no JACK
// server, or when the server goes away, the items go back off and their
// tooltips say why.
class MidiItems : public QObject {
    Q_OBJECT
public:
    // `tap` counts a tap at a tick, as a press of the space bar; the clock
    // follows `metronome`'s strip.
    MidiItems(QMenu& menu, Application& app, Metronome& metronome,
              std::function<void(uint32_t tick)> tap);

    QAction* TapsFromMidi = nullptr;
    QAction* SendClock = nullptr;

private:
    QAction* addItem(const char* name, const char* text, const char* hint,
                     void (MidiItems::*handler)());
    void tapsFromMidiClicked();
    void sendClockClicked();
    bool openFor(QAction* item);
    void closeUnlessWanted();
    void switchedOff(QAction* item, const QString& reason);
    void serverLost();
    void handOverGrid();

    Application& app_;
    Metronome& metronome_;
    std::function<void(uint32_t)> tap_;
    JackMidi* midi_ = nullptr;
    // While the clock is sent, the strip's beat is looked at this often and
    // handed to JACK's thread when it changed.
    QTimer gridPoll_;
    ClockGrid grid_;
};
