// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Panel.h"

#include "platform/desktop/widgets/Colours.h"
#include "platform/desktop/widgets/PanelAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>

Panel::Panel(const layout::Control& settings, QWidget* parent)
    : QWidget(parent), colour_(colourOf(settings.colour)), outer_(settings.bevelOuter),
      inner_(settings.bevelInner), namedByCaption_(settings.accessibleName == nullptr),
      announced_(settings.announced)
{
    PanelAccessible::install<PanelAccessible>();
    Tag = settings.tag;
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(settings.left, settings.top, settings.width, settings.height);
    setFont(fontOf(settings.font));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colourOf(settings.font.colour));
    setPalette(p);
    setFocusPolicy(Qt::NoFocus);
    // It paints every pixel of itself: what lies beneath is never painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!namedByCaption_)
        setAccessibleName(QString::fromUtf8(settings.accessibleName));
    setCaption(QString::fromUtf8(settings.caption));
    setHint(QString::fromUtf8(settings.hint));
}

void Panel::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    if (namedByCaption_)
        setAccessibleName(caption); // told as a change of name
    // The handlers set the Tag, then the caption that shows it.
    if (valueMaximum_ > valueMinimum_) {
        QAccessibleValueChangeEvent changed(this, int(Tag));
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

void Panel::setColor(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    // Painted at once, not at the next update pass (5 ms or more later): the
    // metronome's strip must change on the beat. Only what shows of it: the
    // panels that lie on it (the tempo and its arrows) keep their pixels.
    repaint(visibleRegion());
}

void Panel::setHint(const QString& hint)
{
    setToolTip(hint);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    painter.fillRect(r, colour_);
    const QPalette& system = QApplication::palette();
    auto bevel = [&](layout::Bevel kind) {
        if (kind == layout::Bevel::None)
            return;
        const QColor light = system.color(QPalette::Light);
        const QColor dark = system.color(QPalette::Dark);
        const QColor& topLeft = kind == layout::Bevel::Raised ? light : dark;
        const QColor& bottomRight = kind == layout::Bevel::Raised ? dark : light;
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(outer_);
    bevel(inner_);
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(r, Qt::AlignCenter, caption_);
    }
}
