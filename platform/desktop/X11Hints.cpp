// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/X11Hints.h"

#include <QGuiApplication>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>

namespace {
// The X connection for the functions that need an existing native window: null outside X11 or
// before Qt has created that window. Testing the attribute first matters because winId(), which
// the callers use next, would otherwise create the window as a side effect.
Display* displayOf(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || !window->testAttribute(Qt::WA_WState_Created))
        return nullptr;
    return x11->display();
}
} // namespace

namespace X11Hints {

// Replaces the whole _MOTIF_WM_HINTS property, so whatever Qt wrote there before is lost, and a
// later write by Qt would undo this one. It doesn't go through displayOf(): winId() creates the
// native window if there is none yet.
void titleBarOnlyButClosable(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return;
    Display* display = x11->display();
    enum : long { FunctionsHint = 1, DecorationsHint = 2 };
    enum : long { FuncMove = 4, FuncClose = 32 };
    enum : long { DecorBorder = 2, DecorTitle = 8 };
    // The fields are flags, functions, decorations, input mode and status, here 3, 36, 10, 0, 0.
    // The flags say that only the functions and decorations count. They must be longs: Xlib reads
    // format-32 data as an array of long, even where a long has 64 bits.
    const long hints[5] = {FunctionsHint | DecorationsHint, FuncMove | FuncClose,
                           DecorBorder | DecorTitle, 0, 0};
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, static_cast<Window>(window->winId()), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
    // Xlib buffers requests; the flush sends them now rather than at some later call.
    XFlush(display);
}

void emptyTitle(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return;
    Display* display = x11->display();
    const auto id = static_cast<Window>(window->winId());
    const unsigned char nothing = 0;
    // A length of 0 leaves the property present but empty; `nothing` only supplies a valid
    // pointer. Both names are replaced, as a window manager that finds no _NET_WM_NAME falls back
    // on WM_NAME.
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, &nothing, 0);
    XChangeProperty(display, id, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &nothing, 0);
    XFlush(display);
}

std::optional<QMargins> frameExtents(QWidget* window)
{
    Display* display = displayOf(window);
    if (display == nullptr)
        return std::nullopt;
    // True looks the atom up without creating it. None means that no client has ever named it, so
    // no frame can have been published.
    const Atom atom = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Asks for at most four 32-bit items from the start of the property. If the window doesn't
    // have it, the call still succeeds but gives type None, so the checks below leave the result
    // empty.
    const int status =
        XGetWindowProperty(display, static_cast<Window>(window->winId()), atom, 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data);
    std::optional<QMargins> extents;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
        // Format-32 properties come as longs: left, right, top, bottom.
        const long* v = reinterpret_cast<const long*>(data);
        // QMargins takes left, top, right, bottom, hence the swapped middle indexes: 1, 2, 30, 4
        // in the property becomes QMargins(1, 30, 2, 4).
        extents = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    if (data != nullptr)
        XFree(data);
    return extents;
}

bool windowManagerPublishesFrames(QWidget* window)
{
    Display* display = displayOf(window);
    if (display == nullptr)
        return false;
    const Atom wanted = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 atoms of the list on the root window; one beyond that would not be found.
    const int status = XGetWindowProperty(
        display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096,
        False, XA_ATOM, &type, &format, &count, &remaining, &data);
    bool found = false;
    if (status == Success && type == XA_ATOM && format == 32) {
        // Format-32 items arrive as longs, the size of an Atom, so the list can be searched
        // directly.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data != nullptr)
        XFree(data);
    return found;
}

std::optional<QRect> clientGeometry(QWidget* window)
{
    Display* display = displayOf(window);
    if (display == nullptr)
        return std::nullopt;
    const auto id = static_cast<Window>(window->winId());
    Window root = None;
    int ignored = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // The position given here is relative to the parent, which is the frame once the window has
    // been reparented, so it is ignored and only the size is kept.
    if (!XGetGeometry(display, id, &root, &ignored, &ignored, &width, &height, &border, &depth))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    // Translating the client's own corner (0, 0) to the root gives its real position, however many
    // frames lie between.
    if (!XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return QRect(x, y, int(width), int(height));
}

std::optional<QPoint> pointerPosition(QWidget* window)
{
    Display* display = displayOf(window);
    if (display == nullptr)
        return std::nullopt;
    Window root = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int ignored = 0;
    unsigned int buttons = 0;
    // Fails when the pointer is on another X screen than the window. The coordinates relative to
    // the window are dropped.
    if (!XQueryPointer(display, static_cast<Window>(window->winId()), &root, &child, &x, &y,
                       &ignored, &ignored, &buttons))
        return std::nullopt;
    return QPoint(x, y);
}

void moveClient(QWidget* window, QPoint position)
{
    Display* display = displayOf(window);
    if (display == nullptr)
        return;
    // This is only a request, which the window manager may alter or refuse; clientGeometry() tells
    // where the window ended up.
    XMoveWindow(display, static_cast<Window>(window->winId()), position.x(), position.y());
    XFlush(display);
}

} // namespace X11Hints
