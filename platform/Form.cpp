#include "Form.h"

#include "X11Hints.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QPoint centredPosition(QSize screen, QSize outer)
{
    return {std::max(0, (screen.width() - outer.width()) / 2),
            std::max(0, (screen.height() - outer.height()) / 2)};
}

Form::Form()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setFocusPolicy(Qt::StrongFocus);
    frameWait_.setInterval(10);
    connect(&frameWait_, &QTimer::timeout, this, &Form::centreOnceFrameIsKnown);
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
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.topLeft() + centredPosition(area.size(), outer));
    // Until the window manager has framed the window, its outer size is only the
    // client size: place it again once the frame is known.
    if (outer == size() && !frameWait_.isActive()) {
        frameWaitTries_ = 0;
        frameWait_.start();
    }
}

void Form::centreOnceFrameIsKnown()
{
    const bool framed = frameGeometry().size() != size();
    // A busy machine may take seconds to frame a new window; wait up to 10 s.
    if (framed || ++frameWaitTries_ >= 1000)
        frameWait_.stop();
    if (framed)
        placeInCentre();
}
