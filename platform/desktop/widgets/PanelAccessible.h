// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/widgets/ClickableAccessible.h"
#include "platform/desktop/widgets/Panel.h"

// A panel as assistive technology sees it: a button when a click on it does
// something, a status line when its captions are told, a pane when it only
// holds others, else text. A panel whose Tag is its value offers that value,
// read-only: only the panel's own clicks change it.
class PanelAccessible : public ClickableAccessible<Panel>, public QAccessibleValueInterface {
public:
    explicit PanelAccessible(Panel* panel);

    QAccessible::Role role() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 1; }

private:
    bool hasValue() const;
};
