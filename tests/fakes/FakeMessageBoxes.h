// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/MessageBoxes.h"

#include <QString>
#include <QStringList>
#include <functional>

// Records the boxes instead of showing them.
class FakeMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        QWidget* owner;
        QString caption;
        QString text;
    };
    QList<Box> errors;
    QList<Box> fatals;
    // Runs while an error box is "open", as the user's time in front of it: a modal
    // box runs a nested event loop, so timers keep firing there.
    std::function<void()> whileErrorShown;

    void error(QWidget* owner, const QString& caption, const QString& text) override
    {
        errors.append({owner, caption, text});
        if (whileErrorShown)
            whileErrorShown();
    }
    void fatal(const QString& caption, const QString& text) override
    {
        fatals.append({nullptr, caption, text});
    }
};
