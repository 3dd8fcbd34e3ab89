// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

class Application;
class JackMidiIn;
class QAction;
class QMenu;

// The menu's item for taps from MIDI, after the items for playing Tempivo
// from outside its window: "Taps from MIDI" (off at start) opens a JACK MIDI
// input port, "Tempivo:tap in", whose note-ons and foot-switch presses tap.
// With no JACK server, or when the server goes away, the item goes back off
// and its tooltip says why.
class MidiItems : public QObject {
    Q_OBJECT
public:
    // `tap` counts a tap at a tick, as a press of the space bar.
    MidiItems(QMenu& menu, Application& app, std::function<void(uint32_t tick)> tap);

    QAction* TapsFromMidi = nullptr;

private:
    void tapsFromMidiClicked();
    void switchedOff(const QString& reason);

    Application& app_;
    std::function<void(uint32_t)> tap_;
    JackMidiIn* in_ = nullptr;
};
