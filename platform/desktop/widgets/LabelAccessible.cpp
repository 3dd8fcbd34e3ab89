// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/LabelAccessible.h"

// Presents a label to assistive technology. The role is worked out at each query, so it follows
// handlers being connected or disconnected.
LabelAccessible::LabelAccessible(Label* label)
    : ClickableAccessible<Label>(label, QAccessible::StaticText)
{
}

QAccessible::Role LabelAccessible::role() const
{
    return pressable() ? QAccessible::Button : QAccessible::StaticText;
}

QString LabelAccessible::text(QAccessible::Text t) const
{
    // An accessible name set explicitly wins over the label's text.
    if (t == QAccessible::Name && control()->accessibleName().isEmpty())
        return control()->text();
    return QAccessibleWidget::text(t);
}
