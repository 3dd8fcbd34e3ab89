// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/WindowManagerWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

// Listens to the native events Qt receives and emits changed() for those that concern one window.
// watch() stores the window and installs the filter, nativeEventFilter() picks out moves and
// resizes, reparenting and new frame extents, and stop() takes the filter out again. The
// destructor calls stop(), so Qt is not left with a filter that no longer exists.
WindowManagerWatch::~WindowManagerWatch()
{
    stop();
}

bool WindowManagerWatch::watch(unsigned long window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return false;
    window_ = window;
    if (frameExtentsAtom_ == 0)
        frameExtentsAtom_ = XInternAtom(x11->display(), "_NET_FRAME_EXTENTS", False);
    // A second watch() only swaps the window: the filter is already in place.
    if (!installed_)
        QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
    return true;
}

void WindowManagerWatch::stop()
{
    // The application object may be gone before this one; then there is nothing to remove the
    // filter from.
    if (installed_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    installed_ = false;
}

bool WindowManagerWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool ours = false;
    // The top bit marks an event sent by another client, as window managers do to report a move:
    // 0x96 & 0x7f is 0x16, XCB_CONFIGURE_NOTIFY. Unmasked, those reports would be missed.
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY:
        ours = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == window_;
        break;
    case XCB_REPARENT_NOTIFY:
        ours = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window_;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        ours = property->window == window_ && property->atom == frameExtentsAtom_;
        break;
    }
    default:
        break;
    }
    if (ours)
        Q_EMIT changed();
    // False lets Qt handle the event as well.
    return false;
}
