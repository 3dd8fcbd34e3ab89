// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QWidget;

// Watches a window's popups (its menu) open and close: each one Qt opened at
// the pointer goes onto the pointer's own device pixel, and assistive
// technology is told, since an open menu is one of the program's accessible
// children (ApplicationAccessible).
class PopupPlacement : public QObject {
    Q_OBJECT
public:
    explicit PopupPlacement(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void putAtPointer(QWidget* popup);

    QWidget& window_;
};
