// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/NotifyTimeEvent.h"

#include <QObject>
#include <QWidget>
#include <functional>

class FileDialogService;
class MediaService;
class Panel;
class TickCount;
class TimerService;

// What the main window's layout is built with: the services its non-visual
// components work on, and the handlers its two timers run.
struct LayoutWiring {
    MediaService& media;
    FileDialogService& dialogs;
    TimerService& timers;
    TickCount& ticks;
    // T's tick, on the UI thread; `Sender` is T.
    std::function<void(QObject* Sender)> poll;
    // TMM's tick, on the timer service's thread.
    TNotifyTimeEvent beat;
};

// Builds the main window from its layout table: creates every control, in the
// table's order, which is also the stacking order, each named as in the table. Loading starts both timers, as the table has them: the poll
// T, and the beat TMM (Interval, then Resolution, then its handler, which
// starts the event; that may throw).
void loadLayout(QWidget& form, const LayoutWiring& wiring);

// The control the layout created under `name`.
template <class Control> Control* layoutControl(const QWidget& form, const char* name)
{
    auto* control = form.findChild<Control*>(QString::fromUtf8(name));
    Q_ASSERT(control != nullptr);
    return control;
}

// Runs `handler` on each click of a speed button, panel or label, or on each
// double-click of a panel.
void onClick(QObject* control, std::function<void()> handler);
void onDoubleClick(Panel* control, std::function<void()> handler);
