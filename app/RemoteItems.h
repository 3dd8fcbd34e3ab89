// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

class Application;
class GlobalTapKey;
class PortalTapKey;
class QAction;
class QMenu;

// The menu's items for playing Tempivo from outside its window, after the
// menu's other items: "Tap from anywhere" (off at start) taps with
// Ctrl+Alt+Space whichever window has the keyboard: grabbed on X11, through
// the desktop's GlobalShortcuts portal under Wayland where it offers one.
class RemoteItems : public QObject {
    Q_OBJECT
public:
    // `tap` counts a tap at a tick, as a press of the space bar.
    RemoteItems(QMenu& menu, Application& app, std::function<void(uint32_t tick)> tap);

    QAction* TapFromAnywhere = nullptr;

private:
    void tapFromAnywhereClicked();
    void usePortal();

    Application& app_;
    std::function<void(uint32_t)> tap_;
    GlobalTapKey* key_ = nullptr;
    PortalTapKey* portal_ = nullptr;
};
