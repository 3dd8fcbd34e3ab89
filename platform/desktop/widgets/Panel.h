// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClickEvents.h"
#include "ControlSettings.h"

#include <QColor>
#include <QWidget>

// A rectangle with an outer and an inner bevel, one pixel each, filled with its
// colour and showing its caption centred. It never takes the keyboard focus.
// Its caption is its accessible name, its hint its accessible description.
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
    int Tag = 0;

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
    ClickEvents clicks_{this, [this] { Q_EMIT clicked(); }, [this] { Q_EMIT doubleClicked(); }};
};
