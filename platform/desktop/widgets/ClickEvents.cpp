// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/ClickEvents.h"

#include <QMouseEvent>
#include <QWidget>
#include <utility>

// Turns the left button's events on one widget into calls of two handlers. The constructor
// installs the object as the widget's event filter; eventFilter() then notes a left press in
// pressed_ and decides at the release whether it was a click. Both handlers are called unchecked,
// so neither may be empty.
ClickEvents::ClickEvents(QWidget* widget, std::function<void()> clicked,
                         std::function<void()> doubleClicked)
    : widget_(widget), clicked_(std::move(clicked)), doubleClicked_(std::move(doubleClicked))
{
    widget->installEventFilter(this);
}

bool ClickEvents::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != widget_ ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
         type != QEvent::MouseButtonRelease))
        return false;
    const bool left = static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (type == QEvent::MouseButtonPress) {
        // Another button pressed meanwhile doesn't cancel a left press.
        pressed_ = pressed_ || left;
    } else if (type == QEvent::MouseButtonDblClick) {
        // Press, release, double-click, release thus gives one click and one double-click: the
        // last release finds pressed_ false.
        pressed_ = false;
        if (left)
            doubleClicked_();
    } else if (left) {
        const QPoint at = static_cast<const QMouseEvent*>(event)->position().toPoint();
        const bool click = pressed_ && widget_->rect().contains(at);
        pressed_ = false;
        if (click)
            clicked_();
    }
    // Other buttons' events are swallowed too.
    return true;
}
