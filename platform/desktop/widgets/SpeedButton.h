// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ControlSettings.h"

#include <QToolButton>

// A raised push button that never takes the keyboard focus; its caption is its
// accessible name and its hint its accessible description.
class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    SpeedButton(const layout::Control& settings, QWidget* parent);
};
