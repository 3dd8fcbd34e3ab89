#pragma once

#include <QWidget>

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

} // namespace X11Hints
