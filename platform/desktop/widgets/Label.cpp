// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Label.h"

#include "platform/desktop/widgets/Colours.h"
#include "platform/desktop/widgets/LabelAccessible.h"

// Builds a text label from its settings: place, font, colours, texts and, last, its size.
Label::Label(const layout::Control& settings, QWidget* parent) : QLabel(parent)
{
    // Each label calls this, but only the first call registers the factory.
    LabelAccessible::install<LabelAccessible>();
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(settings.left, settings.top, settings.width, settings.height);
    setFont(fontOf(settings.font));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colourOf(settings.font.colour));
    p.setColor(QPalette::Window, colourOf(settings.colour));
    setPalette(p);
    // Without the fill the Window colour set above is not painted.
    setAutoFillBackground(!settings.transparent);
    setFocusPolicy(Qt::NoFocus);
    setText(QString::fromUtf8(settings.caption));
    setToolTip(QString::fromUtf8(settings.hint));
    setMargin(0);
    setIndent(0);
    // Must come last: the size hint depends on the font, text, margin and indent. The top-left
    // corner stays put.
    if (settings.autoSize)
        resize(sizeHint());
}
