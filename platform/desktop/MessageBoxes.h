// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The program's two message boxes.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A box with the stop icon and one OK button, modal to the whole program and
    // kept above `owner` (nullptr before the main window is shown).
    virtual void error(QWidget* owner, const QString& caption, const QString& text) = 0;
    // The last-resort box shown before the program exits with code 1.
    virtual void fatal(const QString& caption, const QString& text) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
public:
    void error(QWidget* owner, const QString& caption, const QString& text) override;
    void fatal(const QString& caption, const QString& text) override;
};
