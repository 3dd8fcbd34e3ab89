#include "Form.h"

#include "X11Hints.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <optional>

QPoint centredPosition(QSize screen, QSize outer)
{
    return {std::max(0, (screen.width() - outer.width()) / 2),
            std::max(0, (screen.height() - outer.height()) / 2)};
}

namespace {
// A window manager that has nothing to change sends nothing: check once anyway.
constexpr int QuietMs = 200;
constexpr int DeadlineMs = 5000;
constexpr int MaxCorrections = 8;
} // namespace

Form::Form()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setFocusPolicy(Qt::StrongFocus);
    // One check for a burst of events (reparent, frame extents, configure).
    recheck_.setSingleShot(true);
    recheck_.setInterval(0);
    quiet_.setSingleShot(true);
    quiet_.setInterval(QuietMs);
    deadline_.setSingleShot(true);
    deadline_.setInterval(DeadlineMs);
    connect(&windowManager_, &WindowManagerWatch::changed, &recheck_, qOverload<>(&QTimer::start));
    connect(&recheck_, &QTimer::timeout, this, &Form::recheckCentre);
    connect(&quiet_, &QTimer::timeout, this, &Form::recheckCentre);
    connect(&deadline_, &QTimer::timeout, this, &Form::stopCentring);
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
    if (!windowManager_.watch(winId()))
        return;
    corrections_ = 0;
    quiet_.start();
    deadline_.start();
}

// Puts the frame's top-left corner where the centring rule says, for the frame
// known now. Returns whether the window already was there. X11 counts in device
// pixels, Qt in logical ones: on a screen scaled by 1.5 or 2 they differ, so the
// rule is applied to the screen and the window as X11 has them.
bool Form::moveToCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return true;
    const QRect area = screen->geometry();
    const std::optional<QRect> placed = X11Hints::clientGeometry(this);
    if (!placed) {
        move(area.topLeft() + centredPosition(area.size(), frameGeometry().size()));
        return true;
    }
    // Qt scales a screen's geometry around its top-left corner, which it leaves in
    // device pixels. The window's size in device pixels is X11's: Qt's rounding of
    // half pixels depends on where the window is.
    const qreal ratio = screen->devicePixelRatio();
    const QMargins frame = X11Hints::frameExtents(this).value_or(
        QMargins(geometry().left() - frameGeometry().left(),
                 geometry().top() - frameGeometry().top(),
                 frameGeometry().right() - geometry().right(),
                 frameGeometry().bottom() - geometry().bottom()) *
        ratio);
    const QPoint client = area.topLeft() +
                          centredPosition(area.size() * ratio, placed->size().grownBy(frame)) +
                          QPoint(frame.left(), frame.top());
    if (placed->topLeft() == client)
        return true;
    setGeometry(QRect(area.topLeft() + (client - area.topLeft()) / ratio, size()));
    X11Hints::moveClient(this, client);
    return false;
}

bool Form::framed()
{
    return X11Hints::frameExtents(this).has_value() || frameGeometry() != geometry();
}

void Form::recheckCentre()
{
    if (moveToCentre() ? framed() : ++corrections_ >= MaxCorrections)
        stopCentring();
}

void Form::stopCentring()
{
    windowManager_.stop();
    recheck_.stop();
    quiet_.stop();
    deadline_.stop();
}
