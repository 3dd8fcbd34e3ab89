// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WindowManagerWatch.h"

#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

class ClientAreaSurround;

// Where a window of outer size `outer` goes to be centred on a screen of size
// `screen`: each half rounded toward zero, negative results replaced by 0.
QPoint centredPosition(QSize screen, QSize outer);

// The main window's frame: a title bar without system buttons, a fixed client
// size, always on top of other programs' windows, placed in the middle of the
// primary screen (outer size, frame included) when asked to.
class Form : public QWidget {
    Q_OBJECT
public:
    Form();

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    // The client size the program set, also while a window manager forces another.
    int ClientWidth() const { return clientSize().width(); }
    int ClientHeight() const { return clientSize().height(); }
    void setClientWidth(int width);
    void setClientHeight(int height);

    // Position := screen centre. Shown windows move at once and come to the front,
    // active; a hidden one is centred when it is shown.
    void setPositionScreenCenter();

protected:
    void childEvent(QChildEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // What a look at the window's placement found.
    struct Placement {
        bool centred;
        // The frame it was centred by is the one the window manager published in
        // _NET_FRAME_EXTENTS, and is not empty.
        bool byPublishedFrame;
    };

    QSize clientSize() const;
    void placeInCentre();
    Placement moveToCentre();
    void recheckCentre();
    void settleCentre();
    void stopCentring();
    void returnToClientSize();
    void putPopupAtPointer(QWidget* popup);

    bool centrePending_ = false;
    // The window manager frames the window after it is mapped and may move it when
    // it does. Each time it acts the placement is checked and put right, until the
    // window is centred by the frame the window manager published; where it says
    // it publishes none, until the window has been centred for a while with nothing
    // more happening. From then on the window is the user's to drag. A window
    // manager that keeps overriding the position is let be after a few corrections
    // or a few seconds.
    WindowManagerWatch windowManager_;
    bool awaitPublishedFrame_ = false;
    QTimer recheck_;
    QTimer settle_;
    QTimer deadline_;
    int corrections_ = 0;

    // A window manager may force a size on the window all the same (maximise it,
    // tile it, resize it on the user's request): the window then shows its own
    // layout with the form's colour around it, and asks once for its size back.
    ClientAreaSurround* surround_ = nullptr;
    QTimer restore_;
    QSize refused_;
};
