// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/ScreenCentring.h"

#include "platform/desktop/X11Hints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

QPoint centredPosition(QSize screen, QSize outer)
{
    return {std::max(0, (screen.width() - outer.width()) / 2),
            std::max(0, (screen.height() - outer.height()) / 2)};
}

namespace {
// A window manager that publishes no frame may still be about to move the window:
// its placement counts as final after this long without news from it. It is also
// checked once more when nothing happens at all.
constexpr int SettleMs = 200;
constexpr int DeadlineMs = 5000;
constexpr int MaxCorrections = 8;
} // namespace

ScreenCentring::ScreenCentring(QWidget& window) : window_(window)
{
    // One check for a burst of events (reparent, frame extents, configure).
    recheck_.setSingleShot(true);
    recheck_.setInterval(0);
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    deadline_.setSingleShot(true);
    deadline_.setInterval(DeadlineMs);
    connect(&windowManager_, &WindowManagerWatch::changed, &recheck_, qOverload<>(&QTimer::start));
    connect(&recheck_, &QTimer::timeout, this, &ScreenCentring::recheck);
    connect(&settle_, &QTimer::timeout, this, &ScreenCentring::settle);
    connect(&deadline_, &QTimer::timeout, this, &ScreenCentring::stop);
}

void ScreenCentring::centre()
{
    moveToCentre();
    if (!windowManager_.watch(window_.winId()))
        return;
    // Mutter reparents a window, may publish empty extents, and frames it from
    // milliseconds to (on a busy machine) a good part of a second later.
    awaitPublishedFrame_ = X11Hints::windowManagerPublishesFrames(&window_);
    corrections_ = 0;
    settle_.start();
    deadline_.start();
}

// Puts the frame's top-left corner where the centring rule says, for the frame
// known now. X11 counts in device pixels, Qt in logical ones: on a screen scaled
// by 1.5 or 2 they differ, so the rule is applied to the screen and the window as
// X11 has them.
ScreenCentring::Placement ScreenCentring::moveToCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {true, true};
    const QRect area = screen->geometry();
    const std::optional<QRect> placed = X11Hints::clientGeometry(&window_);
    if (!placed) {
        window_.move(area.topLeft() + centredPosition(area.size(), window_.frameGeometry().size()));
        return {true, true};
    }
    // Qt scales a screen's geometry around its top-left corner, which it leaves in
    // device pixels. The window's size in device pixels is X11's: Qt's rounding of
    // half pixels depends on where the window is.
    const qreal ratio = screen->devicePixelRatio();
    const QRect inner = window_.geometry();
    const QRect outer = window_.frameGeometry();
    const std::optional<QMargins> published = X11Hints::frameExtents(&window_);
    const bool byPublishedFrame = published.has_value() && !published->isNull();
    const QMargins frame = published.value_or(
        QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom()) *
        ratio);
    const QPoint client = area.topLeft() +
                          centredPosition(area.size() * ratio, placed->size().grownBy(frame)) +
                          QPoint(frame.left(), frame.top());
    if (placed->topLeft() == client)
        return {true, byPublishedFrame};
    window_.setGeometry(QRect(area.topLeft() + (client - area.topLeft()) / ratio, window_.size()));
    X11Hints::moveClient(&window_, client);
    return {false, byPublishedFrame};
}

// The window manager has done something to the window.
void ScreenCentring::recheck()
{
    settle_.start();
    const Placement placement = moveToCentre();
    if (placement.centred ? placement.byPublishedFrame : ++corrections_ >= MaxCorrections)
        stop();
}

// Nothing has happened for a while.
void ScreenCentring::settle()
{
    const Placement placement = moveToCentre();
    if (placement.centred ? placement.byPublishedFrame || !awaitPublishedFrame_
                          : ++corrections_ >= MaxCorrections)
        stop();
    else
        settle_.start();
}

void ScreenCentring::stop()
{
    windowManager_.stop();
    recheck_.stop();
    settle_.stop();
    deadline_.stop();
}
