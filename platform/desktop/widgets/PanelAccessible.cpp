// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/PanelAccessible.h"

// Describes a panel to assistive technology from its current state: each query reads the panel
// again, and nothing is cached here.
PanelAccessible::PanelAccessible(Panel* panel)
    : ClickableAccessible<Panel>(panel, QAccessible::Pane)
{
}

// An empty range means no value: a panel starts with 0 to 0, so it has none until setValueRange()
// widens it.
bool PanelAccessible::hasValue() const
{
    return control()->valueMaximum() > control()->valueMinimum();
}

QAccessible::Role PanelAccessible::role() const
{
    // The order decides: an announced panel that can be clicked is a button, not a status bar.
    if (pressable())
        return QAccessible::Button;
    if (control()->announced())
        return QAccessible::StatusBar;
    if (control()->Caption().isEmpty())
        return QAccessible::Pane;
    return QAccessible::StaticText;
}

void* PanelAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The value interface is offered only while there is a range.
    if (type == QAccessible::ValueInterface && hasValue())
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant PanelAccessible::currentValue() const
{
    return int(control()->Tag);
}

QVariant PanelAccessible::maximumValue() const
{
    return control()->valueMaximum();
}

QVariant PanelAccessible::minimumValue() const
{
    return control()->valueMinimum();
}
