#pragma once

#include "MessageBoxes.h"

#include <QString>
#include <QStringList>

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

    void error(QWidget* owner, const QString& caption, const QString& text) override
    {
        errors.append({owner, caption, text});
    }
    void fatal(const QString& caption, const QString& text) override
    {
        fatals.append({nullptr, caption, text});
    }
};
