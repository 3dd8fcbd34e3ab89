// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class Label;

// A label as assistive technology sees it: its text, named by it, with a
// "Press" action when a click on it does something.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(Label* label);
    // Makes every label use this interface (once per program).
    static void install();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    Label* label() const;
    bool pressable() const;
};
