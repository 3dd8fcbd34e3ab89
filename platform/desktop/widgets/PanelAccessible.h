// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class Panel;

// A panel as assistive technology sees it: a button with a "Press" action when
// a click on it does something, a status line when its captions are told, a
// pane when it only holds others, else text. A panel whose Tag is its value
// offers that value, read-only: only the panel's own clicks change it.
class PanelAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PanelAccessible(Panel* panel);
    // Makes every panel use this interface (once per program).
    static void install();

    QAccessible::Role role() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 1; }

private:
    Panel* panel() const;
    bool pressable() const;
    bool hasValue() const;
};
