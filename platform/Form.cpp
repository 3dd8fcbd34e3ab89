/*
 * Keeps a fixed-size, topmost window centred on the primary screen, counting its frame. A request
 * made while hidden waits for showEvent; otherwise placement starts at once. The first move may
 * come before the frame's size is known, so a 10 ms timer repeats the calculation and corrects the
 * position until it holds.
 */
#include "Form.h"

#include "X11Hints.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QPoint centredPosition(QSize screen, QSize outer)
{
    // A 226x90 window on 1920x1080 goes to (847, 495); one wider than the screen starts at x = 0,
    // keeping its left edge visible.
    return {std::max(0, (screen.width() - outer.width()) / 2),
            std::max(0, (screen.height() - outer.height()) / 2)};
}

Form::Form()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setFocusPolicy(Qt::StrongFocus);
    centreCheck_.setInterval(10);
    connect(&centreCheck_, &QTimer::timeout, this, &Form::checkCentre);
}

void Form::setClientWidth(int width)
{
    setFixedSize(width, height());
}

void Form::setClientHeight(int height)
{
    setFixedSize(width(), height);
}

void Form::setPositionScreenCenter()
{
    if (!isVisible()) {
        centrePending_ = true;
        return;
    }
    placeInCentre();
    show();
    raise();
    activateWindow();
}

void Form::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    X11Hints::titleBarOnlyButClosable(this);
    if (!centrePending_)
        return;
    centrePending_ = false;
    placeInCentre();
}

void Form::placeInCentre()
{
    moveToCentre();
    centreChecks_ = 0;
    centredChecks_ = 0;
    centreCheck_.start();
}

// Puts the frame's top-left corner where the centring rule says, for the frame
// known now. Returns whether the window already was there.
bool Form::moveToCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return true;
    // Without extents from X11, the frame is what Qt's outer rectangle adds on each side.
    const QMargins frame = X11Hints::frameExtents(this).value_or(QMargins(
        geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(),
        frameGeometry().bottom() - geometry().bottom()));
    const QRect area = screen->geometry();
    // The centring rule gives the frame's corner; adding the left and top margins turns it into
    // the client's, which is what gets compared and moved.
    const QPoint client = area.topLeft() + centredPosition(area.size(), size().grownBy(frame)) +
                          QPoint(frame.left(), frame.top());
    if (X11Hints::clientPosition(this).value_or(geometry().topLeft()) == client)
        return true;
    setGeometry(QRect(client, size()));
    X11Hints::moveClient(this, client);
    return false;
}

void Form::checkCentre()
{
    const bool framed = X11Hints::frameExtents(this).has_value() || frameGeometry() != geometry();
    const bool centred = moveToCentre();
    // Needs three framed, centred checks in a row; a check that had to move the window starts the
    // count over.
    centredChecks_ = framed && centred ? centredChecks_ + 1 : 0;
    if (centredChecks_ >= 3 || ++centreChecks_ >= 1000)
        centreCheck_.stop();
}
