// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QWidget;

// The clicks and double-clicks of the program's controls, taken from the left
// button's presses and releases on one widget, which receives no mouse button event
// of its own: press and release inside make a click; the second press of a
// double-click makes a double-click, and its release nothing.
class ClickEvents final : public QObject {
public:
    ClickEvents(QWidget* widget, std::function<void()> clicked,
                std::function<void()> doubleClicked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    std::function<void()> clicked_;
    std::function<void()> doubleClicked_;
    bool pressed_ = false;
};
