// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/ApplicationAccessible.h"

#include <QApplication>
#include <QMenu>

namespace {
QAccessibleInterface* applicationFactory(const QString& className, QObject* object)
{
    // Qt tries an object's class name and then those of its base classes; null leaves the object
    // to other factories.
    if (className == QLatin1String("QApplication") && object == qApp)
        return new ApplicationAccessible;
    return nullptr;
}
} // namespace

void ApplicationAccessible::install()
{
    // A static initialiser runs once, so repeated calls don't register the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(applicationFactory);
        return true;
    }();
    (void)installed;
}

namespace {
// Before main(), so before QApplication exists.
void installAtLoad()
{
    ApplicationAccessible::install();
}
Q_CONSTRUCTOR_FUNCTION(installAtLoad)
} // namespace

// Open popup menus of the program's own, not the submenus of another menu
// (those are that menu's items' children).
QWidgetList ApplicationAccessible::openMenus()
{
    QWidgetList open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(window) && window->isVisible() &&
            !qobject_cast<QMenu*>(window->parentWidget()))
            open << window;
    return open;
}

int ApplicationAccessible::childCount() const
{
    // Qt's own children come first and the open menus after them; child() and indexOfChild() must
    // keep this order. With two windows and one menu, the menu is index 2.
    return QAccessibleApplication::childCount() + int(openMenus().size());
}

QAccessibleInterface* ApplicationAccessible::child(int index) const
{
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    const QWidgetList menus = openMenus();
    // The menus are listed anew at each call, so one closed since childCount() was asked can leave
    // an index past the end.
    if (index - windows >= menus.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(menus.at(index - windows));
}

int ApplicationAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0 || child == nullptr)
        return index;
    // An interface without a widget casts to null, which is not in the list, so the answer is -1.
    const auto menu = openMenus().indexOf(qobject_cast<QWidget*>(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
}
