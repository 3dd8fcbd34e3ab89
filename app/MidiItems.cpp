// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MidiItems.h"

#include "app/LinkTempo.h"
#include "app/Metronome.h"
#include "platform/desktop/Application.h"
#include "platform/shared/MonotonicClock.h"
#include "platform/system/JackMidi.h"

#include <QAction>
#include <QMenu>
#include <cmath>

namespace {
const char* const TapsHint =
    "Note-ons and foot-switch presses at the JACK MIDI port \"Tempivo:tap in\" tap, "
    "as the space bar does. Needs a running JACK server.";
const char* const ClockHint =
    "MIDI clock on the strip's beat at the JACK MIDI port \"Tempivo:clock out\": 24 a beat, "
    "Start when the strip starts, Stop when it stops. Needs a running JACK server.";
const char* const FollowHint =
    "The tempo and the beat from the MIDI clock coming in at the JACK MIDI port \"Tempivo:tap "
    "in\": Start and Continue start the strip on the clock's next beat, Stop stops it. Needs a "
    "running JACK server.";
const char* const LostHint = "The JACK server stopped.";
// A followed beat's length that changed less than this leaves the strip's
// grid as it is (the clock's own jitter).
constexpr int64_t SamePeriodNs = 20000;
// A start, a stop or a moved beat reaches JACK's thread within this; the
// clock's first beat comes at least 10 ms after the strip's start, and a
// moved grid is taken at its next beat.
constexpr int GridPollMs = 5;
} // namespace

MidiItems::MidiItems(QMenu& menu, Application& app, Metronome& metronome,
                     std::function<void(uint32_t)> tap, SetMetronomeTempo setMetronomeTempo,
                     std::function<void(QObject*)> stopStrip)
    : QObject(&menu), app_(app), metronome_(metronome), tap_(std::move(tap)),
      setMetronomeTempo_(std::move(setMetronomeTempo)), stopStrip_(std::move(stopStrip)),
      midi_(new JackMidi(this))
{
    menu.setToolTipsVisible(true);
    TapsFromMidi = addItem("Mnu_TapsFromMidi", "Taps from MIDI", TapsHint,
                           &MidiItems::tapsFromMidiClicked);
    SendClock = addItem("Mnu_SendClock", "Send MIDI clock", ClockHint,
                        &MidiItems::sendClockClicked);
    FollowClock = addItem("Mnu_FollowClock", "Follow MIDI clock", FollowHint,
                          &MidiItems::followClockClicked);
    gridPoll_.setInterval(GridPollMs);
    gridPoll_.setTimerType(Qt::PreciseTimer);
    connect(&gridPoll_, &QTimer::timeout, this, &MidiItems::handOverGrid);
    connect(midi_, &JackMidi::tapped, this, [this](uint32_t tick) {
        if (TapsFromMidi->isChecked())
            app_.guard([&] { tap_(tick); });
    });
    connect(midi_, &JackMidi::clockChanged, this, [this] { app_.guard([this] { followClock(); }); });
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

void MidiItems::followClockClicked()
{
    followedRuns_ = false;
    followedPeriodNs_ = 0;
    if (FollowClock->isChecked())
        openFor(FollowClock);
    else
        closeUnlessWanted();
}

// The clock's tempo at the octave the metronome keeps; a Start or Continue
// starts the strip on the clock's beat, which it then follows as it follows
// a playing file's (the file's start being the clock's last beat); a Stop
// stops it.
void MidiItems::followClock()
{
    const FollowedClock clock = midi_->followedClock();
    if (!FollowClock->isChecked() || clock.periodNs <= 0)
        return;
    const double bpm = 60e9 / double(clock.periodNs);
    const double factor = octaveFactor(bpm);
    const int32_t tempo = shownTempo(bpm * factor);
    const int64_t periodNs = std::llround(double(clock.periodNs) / factor);
    followedBeatNs_ = clock.beatNs;
    const bool starts = clock.runs != 0 && !followedRuns_;
    const bool stops = clock.runs == 0 && followedRuns_;
    followedRuns_ = clock.runs != 0;
    if (stops) {
        stopStrip_(FollowClock);
        return;
    }
    if (starts || tempo != metronome_.tempo())
        setMetronomeTempo_(tempo, FollowClock, starts);
    if (!metronome_.isOn())
        return;
    if (!starts && metronome_.followsFile() && std::abs(periodNs - followedPeriodNs_) < SamePeriodNs)
        return; // the grid given goes on, moved to each new beat by the poll
    followedPeriodNs_ = periodNs;
    metronome_.followFile({0.0, double(periodNs) / 1e9}, [this]() -> std::optional<int64_t> {
        if (!FollowClock->isChecked() || followedBeatNs_ == 0)
            return std::nullopt;
        return followedBeatNs_;
    });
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
    FollowClock->setToolTip(QString::fromUtf8(FollowHint));
    return true;
}

void MidiItems::closeUnlessWanted()
{
    if (!TapsFromMidi->isChecked() && !SendClock->isChecked() && !FollowClock->isChecked())
        midi_->close();
}

// The item goes back off and its tooltip tells why, rather than a message
// box for each try or each server stop.
void MidiItems::switchedOff(QAction* item, const QString& reason)
{
    item->setChecked(false);
    const char* hint = item == SendClock ? ClockHint : item == FollowClock ? FollowHint : TapsHint;
    item->setToolTip(reason + QStringLiteral(" ") + QString::fromUtf8(hint));
}

void MidiItems::serverLost()
{
    gridPoll_.stop();
    grid_ = ClockGrid{};
    midi_->setClockGrid(grid_);
    for (QAction* item : {TapsFromMidi, SendClock, FollowClock})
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
