/*
 * Writes window properties straight to the X server, replacing whatever value Qt gave them. Xlib
 * buffers requests, so each function ends with a flush.
 */
#include "X11Hints.h"

#include <QGuiApplication>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace X11Hints {

void titleBarOnlyButClosable(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return;
    Display* display = x11->display();
    enum : long { FunctionsHint = 1, DecorationsHint = 2 };
    enum : long { FuncMove = 4, FuncClose = 32 };
    enum : long { DecorBorder = 2, DecorTitle = 8 };
    // In order: flags, functions, decorations, input mode, status. Flags 1 | 2 = 3 makes only
    // functions (4 | 32 = 36) and decorations (2 | 8 = 10) count.
    const long hints[5] = {FunctionsHint | DecorationsHint, FuncMove | FuncClose,
                           DecorBorder | DecorTitle, 0, 0};
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // Format 32 means an array of long to Xlib, even where long has 64 bits.
    XChangeProperty(display, static_cast<Window>(window->winId()), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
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
    // Zero elements: the property exists but is empty, and the byte is not sent.
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, &nothing, 0);
    XChangeProperty(display, id, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &nothing, 0);
    XFlush(display);
}

} // namespace X11Hints
