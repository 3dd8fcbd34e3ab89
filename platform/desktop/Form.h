#pragma once

#include "WindowManagerWatch.h"

#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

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
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void setClientWidth(int width);
    void setClientHeight(int height);

    // Position := screen centre. Shown windows move at once and come to the front,
    // active; a hidden one is centred when it is shown.
    void setPositionScreenCenter();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void placeInCentre();
    bool moveToCentre();
    bool framed();
    void recheckCentre();
    void stopCentring();

    bool centrePending_ = false;
    // The window manager frames the window after it is mapped and may move it when
    // it does. Each time it acts the placement is checked and put right, until the
    // window is framed and in the centre; from then on it is the user's to drag. A
    // window manager that keeps overriding the position, or never frames the
    // window, is let be after a few corrections or a few seconds.
    WindowManagerWatch windowManager_;
    QTimer recheck_;
    QTimer quiet_;
    QTimer deadline_;
    int corrections_ = 0;
};
