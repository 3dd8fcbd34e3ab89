// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowLayout.h"

#include "Image.h"
#include "Label.h"
#include "Layout.h"
#include "MMTimer.h"
#include "MediaPlayer.h"
#include "OpenDialog.h"
#include "Panel.h"
#include "SpeedButton.h"
#include "U1.h"

#include <QTimer>

namespace {

void createControl(QWidget& form, const layout::Control& settings, const LayoutWiring& wiring)
{
    QWidget* parent = &form;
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
        timer->setOnTimer(wiring.beat);
        break;
    }
    }
}

template <class Control> void find(TF1& form, Control*& field, const char* name)
{
    field = form.findChild<Control*>(QString::fromUtf8(name));
    Q_ASSERT(field != nullptr);
}

} // namespace

void loadLayout(TF1& form, const LayoutWiring& wiring)
{
    for (const layout::Control& settings : layout::Controls)
        createControl(form, settings, wiring);
    find(form, form.Btn_Open, "Btn_Open");
    find(form, form.Btn_Play, "Btn_Play");
    find(form, form.Btn_Stop, "Btn_Stop");
    find(form, form.Btn_Reset, "Btn_Reset");
    find(form, form.Btn_Repeat, "Btn_Repeat");
    find(form, form.Btn_Version, "Btn_Version");
    find(form, form.Btn_Quit, "Btn_Quit");
    find(form, form.Pnl_BPM, "Pnl_BPM");
    find(form, form.MP, "MP");
    find(form, form.Dlg_Open, "Dlg_Open");
    find(form, form.Ver_Pnl, "Ver_Pnl");
    find(form, form.Ver_Img, "Ver_Img");
    find(form, form.Ver_Lbl, "Ver_Lbl");
    find(form, form.Ver_Btn, "Ver_Btn");
    find(form, form.Pnl_Flash, "Pnl_Flash");
    find(form, form.Flash_Pnl, "Flash_Pnl");
    find(form, form.Pnl_BPMup, "Pnl_BPMup");
    find(form, form.Pnl_BPMdown, "Pnl_BPMdown");
    find(form, form.Pnl_BPMset, "Pnl_BPMset");
    find(form, form.Label1, "Label1");
    find(form, form.Label2, "Label2");
    find(form, form.TMM, "TMM");
    find(form, form.T, "T");
}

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
    QObject::connect(control, &Panel::doubleClicked, control, std::move(handler));
}
