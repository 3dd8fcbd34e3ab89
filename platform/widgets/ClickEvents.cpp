/*
 * Filters one widget's mouse events into left-click and double-click callbacks. A press arms
 * pressed_ and the next left release disarms it; mouse presses, double-clicks and releases are
 * swallowed whatever the button, so the widget's own handlers don't get them.
 */
#include "ClickEvents.h"

#include <QMouseEvent>
#include <QWidget>
#include <utility>

ClickEvents::ClickEvents(QWidget* widget, std::function<void()> clicked,
                         std::function<void()> doubleClicked)
    : widget_(widget), clicked_(std::move(clicked)), doubleClicked_(std::move(doubleClicked))
{
    widget->installEventFilter(this);
}

bool ClickEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != widget_)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            pressed_ = true;
        return true;
    case QEvent::MouseButtonDblClick:
        // Qt sends this in place of the second press, so the release that follows must find
        // nothing armed.
        pressed_ = false;
        if (mouse->button() == Qt::LeftButton)
            doubleClicked_();
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) {
            const bool inside = widget_->rect().contains(mouse->position().toPoint());
            const bool click = pressed_ && inside;
            // Cleared on a release outside too, and before the callback, so events handled during
            // it start afresh.
            pressed_ = false;
            if (click)
                clicked_();
        }
        return true;
    default:
        return false;
    }
}
