// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleApplication>
#include <QWidgetList>

// The program as assistive technology sees it: its windows and, while one is
// open, its popup menu. Qt leaves popups out of the program's accessible
// children, so a screen reader walking the tree would never meet the open menu
// and its items; the menu already names the program as its parent.
class ApplicationAccessible : public QAccessibleApplication {
public:
    // Makes the program use this interface. Done as the program loads, before
    // Qt's accessibility asks for the program's interface and keeps Qt's own;
    // calling it again does nothing.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    static QWidgetList openMenus();
};
