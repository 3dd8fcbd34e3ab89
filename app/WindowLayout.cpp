// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowLayout.h"

#include "platform/desktop/widgets/Image.h"
#include "platform/desktop/widgets/Label.h"
#include "resources/Layout.h"
#include "components/MMTimer.h"
#include "platform/sound/MediaPlayer.h"
#include "platform/desktop/OpenDialog.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/desktop/widgets/SpeedButton.h"

#include <QTimer>

namespace {

// Builds the window's controls from the layout table and attaches click handlers to them.
// loadLayout walks the table once, and createControl makes one object per row, handing it a parent
// and, where its kind needs them, the services and timer handlers from LayoutWiring. Click
// handlers are connected separately, once the controls exist.
void createControl(QWidget& form, const layout::Control& settings, const LayoutWiring& wiring)
{
    QWidget* parent = &form;
    // findChild sees only what has been created so far, so a parent's row must come before the
    // rows that name it.
    if (settings.parent != nullptr)
        parent = form.findChild<QWidget*>(QString::fromUtf8(settings.parent));
    switch (settings.kind) {
    case layout::Kind::SpeedButton:
        new SpeedButton(settings, parent);
        break;
    case layout::Kind::Panel:
        new Panel(settings, parent);
        break;
    case layout::Kind::Label:
        new Label(settings, parent);
        break;
    case layout::Kind::Image:
        new Image(settings, parent);
        break;
    case layout::Kind::MediaPlayer: {
        auto* player = new MediaPlayer(&form, wiring.media);
        // Named by hand, since this constructor is not given the row; layoutControl finds controls
        // by this name.
        player->setObjectName(QString::fromUtf8(settings.name));
        break;
    }
    case layout::Kind::OpenDialog:
        new OpenDialog(settings, &form, wiring.dialogs);
        break;
    case layout::Kind::Timer: {
        // Its ticks run on the UI thread, also inside modal boxes.
        auto* timer = new QTimer(&form);
        timer->setObjectName(QString::fromUtf8(settings.name));
        timer->setInterval(settings.interval);
        // The lambda keeps its own copy of poll, because wiring is only a reference and the timer
        // outlasts this call. With the form as context, the connection ends when the form goes.
        QObject::connect(timer, &QTimer::timeout, &form,
                         [poll = wiring.poll, timer] { poll(timer); });
        timer->start();
        break;
    }
    case layout::Kind::MMTimer: {
        auto* timer = new TMMTimer(&form, wiring.timers, wiring.ticks);
        timer->setObjectName(QString::fromUtf8(settings.name));
        timer->setInterval(uint32_t(settings.interval));
        timer->setResolution(uint32_t(settings.resolution));
        // Set last, so that the event this starts already has the row's interval and resolution.
        timer->setOnTimer(wiring.beat);
        break;
    }
    }
}

} // namespace

void loadLayout(QWidget& form, const LayoutWiring& wiring)
{
    for (const layout::Control& settings : layout::Controls)
        createControl(form, settings, wiring);
}

// Tries the three clickable types in turn, as each has its own clicked signal; any other object,
// or null, gets no connection. A second call for the same control adds a handler and does not
// replace the first.
void onClick(QObject* control, std::function<void()> handler)
{
    if (auto* button = qobject_cast<SpeedButton*>(control))
        QObject::connect(button, &SpeedButton::clicked, button, std::move(handler));
    else if (auto* panel = qobject_cast<Panel*>(control))
        QObject::connect(panel, &Panel::clicked, panel, std::move(handler));
    else if (auto* label = qobject_cast<Label*>(control))
        QObject::connect(label, &Label::clicked, label, std::move(handler));
}

void onDoubleClick(Panel* control, std::function<void()> handler)
{
    // Needs a non-null panel, and leaves handlers added through onClick in place.
    QObject::connect(control, &Panel::doubleClicked, control, std::move(handler));
}
