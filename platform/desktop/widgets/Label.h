// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/widgets/ClickEvents.h"
#include "platform/desktop/ControlSettings.h"

#include <QLabel>
#include <QMetaMethod>

// Text drawn on its parent's surface: with `transparent` the parent's colour
// shows through. Its text is its accessible name (LabelAccessible).
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const layout::Control& settings, QWidget* parent);

    // Whether a handler runs on its clicks.
    bool clickHandled() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&Label::clicked));
    }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

private:
    ClickEvents clicks_{this, [this] { Q_EMIT clicked(); }, [this] { Q_EMIT doubleClicked(); }};
};
