// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>

// Window-manager hints Qt offers no flag for.
namespace X11Hints {

// A title bar without buttons, yet a close request from the window manager or a
// taskbar still closes the window: Qt's Motif hints drop the close function
// together with the close button, so they are set here after Qt's. Does nothing
// outside X11.
void titleBarOnlyButClosable(QWidget* window);

// An empty title bar. Qt puts the program's name in an empty title, but an error
// box is captioned with the application title, which may be ''. Call it once the
// window's native window exists (winId()). Does nothing outside X11.
void emptyTitle(QWidget* window);

// The frame the window manager has put around the window (_NET_FRAME_EXTENTS), in
// device pixels, once it has framed it; nothing outside X11 or before then.
std::optional<QMargins> frameExtents(QWidget* window);

// Whether the running window manager says it publishes the frames it puts around
// windows (_NET_FRAME_EXTENTS among the root's _NET_SUPPORTED); false outside X11.
bool windowManagerPublishesFrames(QWidget* window);

// Where the window's client area really is on the root window and its size, in
// device pixels, whatever Qt last heard; nothing outside X11.
std::optional<QRect> clientGeometry(QWidget* window);

// Where the pointer is on the root window, in device pixels; nothing outside X11.
std::optional<QPoint> pointerPosition(QWidget* window);

// Moves the client area to `position` on the root window, in device pixels (on a
// screen scaled by 1.5 Qt's logical positions cannot express every one). Qt's own
// move keeps a record of the frame that can lag behind the window manager; this
// asks the window manager directly. Does nothing outside X11.
void moveClient(QWidget* window, QPoint position);

} // namespace X11Hints
