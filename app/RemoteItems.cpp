// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemoteItems.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/GlobalTapKey.h"
#include "platform/desktop/PortalTapKey.h"
#include "platform/shared/Exception.h"

#include <QAction>
#include <QMenu>

namespace {
// Adds the checkable "Tap from anywhere" item to a menu and feeds presses from outside the window
// to the tap callback. A press comes from the grabbed key or from the desktop's portal, and both
// pass its tick on through app_.guard. Whether portal_ is set decides which of the two a click on
// the item switches on or off.
const char* const AnywhereHint =
    "Ctrl+Alt+Space taps whichever window has the keyboard. Or bind any key to "
    "\"tempivo --tap\" in the desktop's shortcut settings.";
const char* const PortalHint =
    "The desktop's shortcut for Tempivo (Ctrl+Alt+Space unless you chose another) taps "
    "whichever window has the keyboard. Or bind any key to \"tempivo --tap\" in the "
    "desktop's shortcut settings.";
const char* const WaylandHint =
    "Ctrl+Alt+Space from anywhere needs an X11 desktop. Under Wayland, bind a key to "
    "\"tempivo --tap\" in the desktop's shortcut settings: it taps whichever window has "
    "the keyboard.";
} // namespace

// The menu is this object's QObject parent, and this object is the key's, so both are deleted with
// the menu.
RemoteItems::RemoteItems(QMenu& menu, Application& app, std::function<void(uint32_t)> tap)
    : QObject(&menu), app_(app), tap_(std::move(tap)), key_(new GlobalTapKey(this))
{
    menu.addSeparator();
    TapFromAnywhere = menu.addAction(QStringLiteral("Tap from anywhere"));
    TapFromAnywhere->setObjectName(QStringLiteral("Mnu_TapFromAnywhere"));
    TapFromAnywhere->setCheckable(true);
    const bool available = GlobalTapKey::available();
    TapFromAnywhere->setEnabled(available);
    TapFromAnywhere->setToolTip(QString::fromUtf8(available ? AnywhereHint : WaylandHint));
    menu.setToolTipsVisible(true);
    connect(TapFromAnywhere, &QAction::triggered, this,
            [this] { app_.guard([this] { tapFromAnywhereClicked(); }); });
    connect(key_, &GlobalTapKey::pressed, this,
            [this](uint32_t tick) { app_.guard([&] { tap_(tick); }); });
    // The portal is tried only where the key can't be grabbed and the session is Wayland;
    // elsewhere portal_ stays null.
    if (!available && GlobalTapKey::waylandSession())
        usePortal();
}

// Under Wayland the item is greyed until the portal answers that it is there.
void RemoteItems::usePortal()
{
    portal_ = new PortalTapKey(this);
    connect(portal_, &PortalTapKey::offered, this, [this] {
        TapFromAnywhere->setEnabled(true);
        TapFromAnywhere->setToolTip(QString::fromUtf8(PortalHint));
    });
    connect(portal_, &PortalTapKey::refused, this, [this](const QString& reason) {
        // Unchecked before the throw, which leaves the lambda. setChecked does not emit triggered,
        // so the click handler does not run again.
        TapFromAnywhere->setChecked(false);
        app_.guard([&] { throw Exception(reason.toStdString()); });
    });
    connect(portal_, &PortalTapKey::pressed, this,
            [this](uint32_t tick) { app_.guard([&] { tap_(tick); }); });
    // Probing comes after the connections, so no answer can arrive unheard.
    portal_->probe();
}

void RemoteItems::tapFromAnywhereClicked()
{
    // Qt flips the check mark before it emits triggered, so isChecked() is already the state the
    // user asked for. A refused bind is reported through the refused signal, not here.
    if (portal_ != nullptr) {
        if (TapFromAnywhere->isChecked())
            portal_->bind();
        else
            portal_->release();
        return;
    }
    if (!TapFromAnywhere->isChecked()) {
        key_->release();
        return;
    }
    // A value from grab() is the reason for refusal; the item must not stay checked without the
    // key.
    if (const std::optional<QString> refused = key_->grab()) {
        TapFromAnywhere->setChecked(false);
        throw Exception(refused->toStdString());
    }
}
