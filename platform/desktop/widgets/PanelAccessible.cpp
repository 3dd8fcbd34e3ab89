// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelAccessible.h"

#include "Panel.h"

namespace {
QAccessibleInterface* panelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("Panel"))
        if (auto* panel = qobject_cast<Panel*>(object))
            return new PanelAccessible(panel);
    return nullptr;
}
} // namespace

PanelAccessible::PanelAccessible(Panel* panel) : QAccessibleWidget(panel) {}

void PanelAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(panelFactory);
        return true;
    }();
    (void)installed;
}

Panel* PanelAccessible::panel() const
{
    return static_cast<Panel*>(widget());
}

bool PanelAccessible::pressable() const
{
    return panel()->clickHandled();
}

bool PanelAccessible::hasValue() const
{
    return panel()->valueMaximum() > panel()->valueMinimum();
}

QAccessible::Role PanelAccessible::role() const
{
    if (pressable())
        return QAccessible::Button;
    if (panel()->announced())
        return QAccessible::StatusBar;
    if (panel()->Caption().isEmpty())
        return QAccessible::Pane;
    return QAccessible::StaticText;
}

void* PanelAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface && hasValue())
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList PanelAccessible::actionNames() const
{
    return pressable() ? QStringList{pressAction()} : QStringList{};
}

// As a click with the mouse: the handler runs on the window's thread, now.
void PanelAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() && pressable())
        Q_EMIT panel()->clicked();
}

QVariant PanelAccessible::currentValue() const
{
    return panel()->Tag;
}

QVariant PanelAccessible::maximumValue() const
{
    return panel()->valueMaximum();
}

QVariant PanelAccessible::minimumValue() const
{
    return panel()->valueMinimum();
}
