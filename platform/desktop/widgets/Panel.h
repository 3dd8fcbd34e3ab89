// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/widgets/ClickEvents.h"
#include "platform/desktop/ControlSettings.h"
#include "platform/shared/TagValue.h"

#include <QColor>
#include <QMetaMethod>
#include <QWidget>

// A rectangle with an outer and an inner bevel, one pixel each, filled with its
// colour and showing its caption centred. It never takes the keyboard focus.
// Its caption is its accessible name (unless the layout names it), its hint
// its accessible description; PanelAccessible tells the rest.
class Panel : public QWidget {
    Q_OBJECT
public:
    Panel(const layout::Control& settings, QWidget* parent);

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    QColor Color() const { return colour_; }
    void setColor(const QColor& colour);
    QString Hint() const { return toolTip(); }
    void setHint(const QString& hint);
    TagValue Tag;

    // For assistive technology: the Tag's range when it is the panel's value
    // (an empty one when it is not), and whether each new caption is told.
    void setValueRange(int minimum, int maximum)
    {
        valueMinimum_ = minimum;
        valueMaximum_ = maximum;
    }
    int valueMinimum() const { return valueMinimum_; }
    int valueMaximum() const { return valueMaximum_; }
    bool announced() const { return announced_; }

    // Whether a handler runs on its clicks.
    bool clickHandled() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&Panel::clicked));
    }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString caption_;
    QColor colour_;
    layout::Bevel outer_;
    layout::Bevel inner_;
    bool namedByCaption_;
    int valueMinimum_ = 0;
    int valueMaximum_ = 0;
    bool announced_;
    ClickEvents clicks_{this, [this] { Q_EMIT clicked(); }, [this] { Q_EMIT doubleClicked(); }};
};
