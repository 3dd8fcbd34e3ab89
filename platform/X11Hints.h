#pragma once

#include <QWidget>

// Window-manager hints Qt offers no flag for.
namespace X11Hints {

// A title bar without buttons, yet a close request from the window manager or a
// taskbar still closes the window: Qt's Motif hints drop the close function
// together with the close button, so they are set here after Qt's. Does nothing
// outside X11.
void titleBarOnlyButClosable(QWidget* window);

} // namespace X11Hints
