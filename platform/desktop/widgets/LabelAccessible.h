// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/widgets/ClickableAccessible.h"
#include "platform/desktop/widgets/Label.h"

// A label as assistive technology sees it: its text, named by it; a button
// when a click on it does something.
class LabelAccessible : public ClickableAccessible<Label> {
public:
    explicit LabelAccessible(Label* label);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
};
