#pragma once

#include <QMouseEvent>
#include <QWidget>

// Turns the left button's presses and releases into clicks and double-clicks the
// way the program's controls expect them: press and release inside make a click;
// the second press of a double-click makes a double-click, and its release nothing.
class ClickEvents {
public:
    bool press(const QMouseEvent* e)
    {
        if (e->button() == Qt::LeftButton)
            pressed_ = true;
        return pressed_;
    }
    bool doubleClick(const QMouseEvent* e)
    {
        pressed_ = false;
        return e->button() == Qt::LeftButton;
    }
    bool release(const QWidget* w, const QMouseEvent* e)
    {
        const bool click = e->button() == Qt::LeftButton && pressed_ &&
                           w->rect().contains(e->position().toPoint());
        if (e->button() == Qt::LeftButton)
            pressed_ = false;
        return click;
    }

private:
    bool pressed_ = false;
};
