// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Tells when the X11 window manager has done something to a window: framed it
// (reparented it, set its frame extents) or moved or resized it. Watching costs
// nothing but a look at each event Qt receives; nothing happens outside X11.
class WindowManagerWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowManagerWatch() override;

    // Starts watching the X11 window `window`; false outside X11.
    bool watch(unsigned long window);
    void stop();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void changed();

private:
    unsigned long window_ = 0;
    unsigned long frameExtentsAtom_ = 0;
    bool installed_ = false;
};
