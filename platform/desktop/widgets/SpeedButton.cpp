// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/SpeedButton.h"

#include "platform/desktop/widgets/Colours.h"

// Builds the button wholly from its settings, whose texts are read as UTF-8. Its geometry is
// relative to the parent, and without a focus policy a click leaves the keyboard focus where it
// was.
SpeedButton::SpeedButton(const layout::Control& settings, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(settings.left, settings.top, settings.width, settings.height);
    setText(QString::fromUtf8(settings.caption));
    setToolTip(QString::fromUtf8(settings.hint));
    setFont(fontOf(settings.font));
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}
