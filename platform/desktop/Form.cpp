// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form.h"

#include "ApplicationAccessible.h"
#include "ClientAreaSurround.h"
#include "X11Hints.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>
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
constexpr auto ForcedStates = Qt::WindowMaximized | Qt::WindowFullScreen;

// To assistive technology the form is a window (a frame), not a filler.
QAccessibleInterface* formFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("Form") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

Form::Form()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    ApplicationAccessible::install(); // also links it in, which installs it as the program loads
    static const bool formAccessible = [] {
        QAccessible::installFactory(formFactory);
        return true;
    }();
    (void)formAccessible;
    setFocusPolicy(Qt::StrongFocus);
    // One check for a burst of events (reparent, frame extents, configure).
    recheck_.setSingleShot(true);
    recheck_.setInterval(0);
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    deadline_.setSingleShot(true);
    deadline_.setInterval(DeadlineMs);
    connect(&windowManager_, &WindowManagerWatch::changed, &recheck_, qOverload<>(&QTimer::start));
    connect(&recheck_, &QTimer::timeout, this, &Form::recheckCentre);
    connect(&settle_, &QTimer::timeout, this, &Form::settleCentre);
    connect(&deadline_, &QTimer::timeout, this, &Form::stopCentring);
    // After the event that forced the size has been handled everywhere.
    restore_.setSingleShot(true);
    restore_.setInterval(0);
    connect(&restore_, &QTimer::timeout, this, &Form::returnToClientSize);
}

QSize Form::clientSize() const
{
    return minimumSize() == maximumSize() ? minimumSize() : size();
}

void Form::setClientWidth(int width)
{
    refused_ = QSize();
    setFixedSize(width, ClientHeight());
}

void Form::setClientHeight(int height)
{
    refused_ = QSize();
    setFixedSize(ClientWidth(), height);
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

// The window's popups (its menu) are watched for the moment they open.
void Form::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    if (e->type() != QEvent::ChildPolished || !e->child()->isWidgetType())
        return;
    auto* child = static_cast<QWidget*>(e->child());
    if (child->windowType() == Qt::Popup)
        child->installEventFilter(this);
}

bool Form::eventFilter(QObject* watched, QEvent* e)
{
    // Qt gives the native window its place only after the show event: look then.
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        QPointer<QWidget> popup = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            this,
            [this, popup] {
                if (popup && popup->isVisible())
                    putPopupAtPointer(popup);
            },
            Qt::QueuedConnection);
    }
    // An open menu is one of the program's accessible children (ApplicationAccessible).
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
        QAccessibleEvent reordered(qApp, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    return QWidget::eventFilter(watched, e);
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

void Form::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (size() == clientSize()) {
        refused_ = QSize();
        if (surround_ != nullptr)
            surround_->hide();
        return;
    }
    if (surround_ == nullptr)
        surround_ = new ClientAreaSurround(this);
    surround_->cover(size(), clientSize());
    restore_.start();
}

void Form::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & ForcedStates))
        restore_.start();
}

// Asks the window manager for the client size again: out of a maximised or full
// screen state, or once for each size it forced, so that one which insists is
// not asked again and again.
void Form::returnToClientSize()
{
    if (!isVisible() || minimumSize() != maximumSize())
        return;
    if (windowState() & ForcedStates) {
        setWindowState(windowState() & ~ForcedStates);
        return;
    }
    if (size() == clientSize() || size() == refused_)
        return;
    refused_ = size();
    // Qt takes the request as granted at once; the window manager's answer, if it
    // refuses, resizes the window again and shows the surround again.
    resize(clientSize());
}

void Form::placeInCentre()
{
    moveToCentre();
    if (!windowManager_.watch(winId()))
        return;
    // Mutter reparents a window, may publish empty extents, and frames it from
    // milliseconds to (on a busy machine) a good part of a second later.
    awaitPublishedFrame_ = X11Hints::windowManagerPublishesFrames(this);
    corrections_ = 0;
    settle_.start();
    deadline_.start();
}

// Puts the frame's top-left corner where the centring rule says, for the frame
// known now. X11 counts in device pixels, Qt in logical ones: on a screen scaled
// by 1.5 or 2 they differ, so the rule is applied to the screen and the window as
// X11 has them.
Form::Placement Form::moveToCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {true, true};
    const QRect area = screen->geometry();
    const std::optional<QRect> placed = X11Hints::clientGeometry(this);
    if (!placed) {
        move(area.topLeft() + centredPosition(area.size(), frameGeometry().size()));
        return {true, true};
    }
    // Qt scales a screen's geometry around its top-left corner, which it leaves in
    // device pixels. The window's size in device pixels is X11's: Qt's rounding of
    // half pixels depends on where the window is.
    const qreal ratio = screen->devicePixelRatio();
    const std::optional<QMargins> published = X11Hints::frameExtents(this);
    const bool byPublishedFrame = published.has_value() && !published->isNull();
    const QMargins frame =
        published.value_or(QMargins(geometry().left() - frameGeometry().left(),
                                    geometry().top() - frameGeometry().top(),
                                    frameGeometry().right() - geometry().right(),
                                    frameGeometry().bottom() - geometry().bottom()) *
                           ratio);
    const QPoint client = area.topLeft() +
                          centredPosition(area.size() * ratio, placed->size().grownBy(frame)) +
                          QPoint(frame.left(), frame.top());
    if (placed->topLeft() == client)
        return {true, byPublishedFrame};
    setGeometry(QRect(area.topLeft() + (client - area.topLeft()) / ratio, size()));
    X11Hints::moveClient(this, client);
    return {false, byPublishedFrame};
}

// The window manager has done something to the window.
void Form::recheckCentre()
{
    settle_.start();
    const Placement placement = moveToCentre();
    if (placement.centred ? placement.byPublishedFrame : ++corrections_ >= MaxCorrections)
        stopCentring();
}

// Nothing has happened for a while.
void Form::settleCentre()
{
    const Placement placement = moveToCentre();
    if (placement.centred ? placement.byPublishedFrame || !awaitPublishedFrame_
                          : ++corrections_ >= MaxCorrections)
        stopCentring();
    else
        settle_.start();
}

void Form::stopCentring()
{
    windowManager_.stop();
    recheck_.stop();
    settle_.stop();
    deadline_.stop();
}

// Qt opens a menu at a position in logical pixels: on a screen scaled by 2 a
// pointer on an odd device pixel rounds to its neighbour. A popup that Qt opened
// at the pointer, so rounded, is put on the pointer's own pixel; one that Qt moved
// to fit it on the screen, or opened elsewhere (by a key), stays where it is.
void Form::putPopupAtPointer(QWidget* popup)
{
    const std::optional<QPoint> pointer = X11Hints::pointerPosition(popup);
    const std::optional<QRect> placed = X11Hints::clientGeometry(popup);
    if (!pointer || !placed || placed->topLeft() == *pointer)
        return;
    const QPointF away = QPointF(*pointer) / popup->devicePixelRatioF() - QPointF(popup->pos());
    if (std::max(std::abs(away.x()), std::abs(away.y())) < 1.0)
        X11Hints::moveClient(popup, *pointer);
}
