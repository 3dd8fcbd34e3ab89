// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MidiItems.h"

#include "platform/desktop/Application.h"
#include "platform/system/JackMidiIn.h"

#include <QAction>
#include <QMenu>

namespace {
const char* const TapsHint =
    "Note-ons and foot-switch presses at the JACK MIDI port \"Tempivo:tap in\" tap, "
    "as the space bar does. Needs a running JACK server.";
const char* const LostHint = "The JACK server stopped.";
} // namespace

MidiItems::MidiItems(QMenu& menu, Application& app, std::function<void(uint32_t)> tap)
    : QObject(&menu), app_(app), tap_(std::move(tap)), in_(new JackMidiIn(this))
{
    TapsFromMidi = menu.addAction(QStringLiteral("Taps from MIDI"));
    TapsFromMidi->setObjectName(QStringLiteral("Mnu_TapsFromMidi"));
    TapsFromMidi->setCheckable(true);
    TapsFromMidi->setToolTip(QString::fromUtf8(TapsHint));
    menu.setToolTipsVisible(true);
    connect(TapsFromMidi, &QAction::triggered, this,
            [this] { app_.guard([this] { tapsFromMidiClicked(); }); });
    connect(in_, &JackMidiIn::tapped, this, [this](uint32_t tick) { app_.guard([&] { tap_(tick); }); });
    connect(in_, &JackMidiIn::lost, this,
            [this] { switchedOff(QString::fromUtf8(LostHint)); });
}

void MidiItems::tapsFromMidiClicked()
{
    if (!TapsFromMidi->isChecked()) {
        in_->close();
        return;
    }
    if (const std::optional<QString> refused = in_->open()) {
        switchedOff(*refused);
        return;
    }
    TapsFromMidi->setToolTip(QString::fromUtf8(TapsHint));
}

// The item goes back off and its tooltip tells why, rather than a message
// box for each try or each server stop.
void MidiItems::switchedOff(const QString& reason)
{
    TapsFromMidi->setChecked(false);
    TapsFromMidi->setToolTip(reason + QStringLiteral(" ") + QString::fromUtf8(TapsHint));
}
