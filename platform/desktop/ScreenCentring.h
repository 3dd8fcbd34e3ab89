// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/WindowManagerWatch.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTimer>

class QWidget;

// Where a window of outer size `outer` goes to be centred on a screen of size
// `screen`: each half rounded toward zero, negative results replaced by 0.
QPoint centredPosition(QSize screen, QSize outer);

// Puts a window in the middle of the primary screen, its outer size (frame
// included) counted, and keeps it there while the window manager frames it.
//
// The window manager frames the window after it is mapped and may move it when
// it does. Each time it acts the placement is checked and put right, until the
// window is centred by the frame the window manager published; where it says
// it publishes none, until the window has been centred for a while with nothing
// more happening. From then on the window is the user's to drag. A window
// manager that keeps overriding the position is let be after a few corrections
// or a few seconds.
class ScreenCentring : public QObject {
    Q_OBJECT
public:
    explicit ScreenCentring(QWidget& window);

    // Centres the shown window now, and watches the window manager from here.
    void centre();

private:
    // What a look at the window's placement found.
    struct Placement {
        bool centred;
        // The frame it was centred by is the one the window manager published in
        // _NET_FRAME_EXTENTS, and is not empty.
        bool byPublishedFrame;
    };

    Placement moveToCentre();
    void recheck();
    void settle();
    void stop();

    QWidget& window_;
    WindowManagerWatch windowManager_;
    bool awaitPublishedFrame_ = false;
    QTimer recheck_;
    QTimer settle_;
    QTimer deadline_;
    int corrections_ = 0;
};
