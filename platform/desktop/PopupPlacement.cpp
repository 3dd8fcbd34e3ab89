// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/PopupPlacement.h"

#include "platform/desktop/X11Hints.h"

#include <QAccessible>
#include <QApplication>
#include <QChildEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

PopupPlacement::PopupPlacement(QWidget& window) : window_(window)
{
    window_.installEventFilter(this);
}

bool PopupPlacement::eventFilter(QObject* watched, QEvent* e)
{
    // The window's popups are watched from the moment they are polished.
    if (watched == &window_) {
        if (e->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(e)->child();
            if (child->isWidgetType() && static_cast<QWidget*>(child)->windowType() == Qt::Popup)
                child->installEventFilter(this);
        }
        return false;
    }
    // Qt gives the native window its place only after the show event: look then.
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        QPointer<QWidget> popup = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            this,
            [this, popup] {
                if (popup && popup->isVisible())
                    putAtPointer(popup);
            },
            Qt::QueuedConnection);
    }
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
        QAccessibleEvent reordered(qApp, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    return false;
}

// Qt opens a menu at a position in logical pixels: on a screen scaled by 2 a
// pointer on an odd device pixel rounds to its neighbour. A popup that Qt opened
// at the pointer, so rounded, is put on the pointer's own pixel; one that Qt moved
// to fit it on the screen, or opened elsewhere (by a key), stays where it is.
void PopupPlacement::putAtPointer(QWidget* popup)
{
    const std::optional<QPoint> pointer = X11Hints::pointerPosition(popup);
    const std::optional<QRect> placed = X11Hints::clientGeometry(popup);
    if (!pointer || !placed || placed->topLeft() == *pointer)
        return;
    const QPointF away = QPointF(*pointer) / popup->devicePixelRatioF() - QPointF(popup->pos());
    if (std::max(std::abs(away.x()), std::abs(away.y())) < 1.0)
        X11Hints::moveClient(popup, *pointer);
}
