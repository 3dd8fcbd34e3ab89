// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MidiItems.h"

#include "app/Metronome.h"
#include "platform/desktop/Application.h"
#include "platform/shared/MonotonicClock.h"
#include "platform/system/JackMidi.h"

#include <QAction>
#include <QMenu>

namespace {
const char* const TapsHint =
    "Note-ons and foot-switch presses at the JACK MIDI port \"Tempivo:tap in\" tap, "
    "as the space bar does. Needs a running JACK server.";
const char* const ClockHint =
    "MIDI clock on the strip's beat at the JACK MIDI port \"Tempivo:clock out\": 24 a beat, "
    "Start when the strip starts, Stop when it stops. Needs a running JACK server.";
const char* const LostHint = "The JACK server stopped.";
// A start, a stop or a moved beat reaches JACK's thread within this; the
// clock's first beat comes at least 10 ms after the strip's start, and a
// moved grid is taken at its next beat.
constexpr int GridPollMs = 5;
} // namespace

MidiItems::MidiItems(QMenu& menu, Application& app, Metronome& metronome,
                     std::function<void(uint32_t)> tap)
    : QObject(&menu), app_(app), metronome_(metronome), tap_(std::move(tap)),
      midi_(new JackMidi(this))
{
    menu.setToolTipsVisible(true);
    TapsFromMidi = addItem("Mnu_TapsFromMidi", "Taps from MIDI", TapsHint,
                           &MidiItems::tapsFromMidiClicked);
    SendClock = addItem("Mnu_SendClock", "Send MIDI clock", ClockHint,
                        &MidiItems::sendClockClicked);
    gridPoll_.setInterval(GridPollMs);
    gridPoll_.setTimerType(Qt::PreciseTimer);
    connect(&gridPoll_, &QTimer::timeout, this, &MidiItems::handOverGrid);
    connect(midi_, &JackMidi::tapped, this, [this](uint32_t tick) {
        if (TapsFromMidi->isChecked())
            app_.guard([&] { tap_(tick); });
    });
    connect(midi_, &JackMidi::lost, this, &MidiItems::serverLost);
}

QAction* MidiItems::addItem(const char* name, const char* text, const char* hint,
                            void (MidiItems::*handler)())
{
    auto* menu = static_cast<QMenu*>(parent());
    QAction* item = menu->addAction(QString::fromUtf8(text));
    item->setObjectName(QString::fromUtf8(name));
    item->setCheckable(true);
    item->setToolTip(QString::fromUtf8(hint));
    connect(item, &QAction::triggered, this, [this, handler] { app_.guard([&] { (this->*handler)(); }); });
    return item;
}

void MidiItems::tapsFromMidiClicked()
{
    if (TapsFromMidi->isChecked())
        openFor(TapsFromMidi);
    else
        closeUnlessWanted();
}

// The clock starts from the strip as it is: running, it waits for the next
// beat and sends Start there.
void MidiItems::sendClockClicked()
{
    if (!SendClock->isChecked()) {
        gridPoll_.stop();
        grid_ = ClockGrid{};
        midi_->setClockGrid(grid_); // Stop, if the clock ran
        closeUnlessWanted();
        return;
    }
    if (!openFor(SendClock))
        return;
    handOverGrid();
    gridPoll_.start();
}

// The client opens for the first item switched on; a refusal switches that
// item back off.
bool MidiItems::openFor(QAction* item)
{
    if (const std::optional<QString> refused = midi_->open()) {
        switchedOff(item, *refused);
        return false;
    }
    TapsFromMidi->setToolTip(QString::fromUtf8(TapsHint));
    SendClock->setToolTip(QString::fromUtf8(ClockHint));
    return true;
}

void MidiItems::closeUnlessWanted()
{
    if (!TapsFromMidi->isChecked() && !SendClock->isChecked())
        midi_->close();
}

// The item goes back off and its tooltip tells why, rather than a message
// box for each try or each server stop.
void MidiItems::switchedOff(QAction* item, const QString& reason)
{
    item->setChecked(false);
    const char* hint = item == SendClock ? ClockHint : TapsHint;
    item->setToolTip(reason + QStringLiteral(" ") + QString::fromUtf8(hint));
}

void MidiItems::serverLost()
{
    gridPoll_.stop();
    grid_ = ClockGrid{};
    midi_->setClockGrid(grid_);
    for (QAction* item : {TapsFromMidi, SendClock})
        if (item->isChecked())
            switchedOff(item, QString::fromUtf8(LostHint));
}

// The strip runs once a count-in has ended; its start is the moment it was
// first seen running.
void MidiItems::handOverGrid()
{
    const bool runs = metronome_.isOn() && metronome_.stripShows();
    const EventTiming beat = metronome_.beatGrid();
    ClockGrid grid{beat.firstDeadlineNs, beat.periodNs, grid_.runsFromNs, runs ? 1 : 0};
    if (runs && grid_.runs == 0)
        grid.runsFromNs = monotonicNs();
    if (grid == grid_)
        return;
    grid_ = grid;
    midi_->setClockGrid(grid_);
}
