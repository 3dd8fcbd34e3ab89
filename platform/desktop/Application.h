// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/MessageBoxes.h"

#include <QPointer>
#include <QString>
#include <exception>

// The text of the error box for an error's message: a full stop is appended
// unless the message is empty or ends in an ASCII character at or below '.'.
QString errorBoxText(const QString& message);

// The kind of an error as the error boxes name it.
QString errorKind(const std::exception& e);

// The program as a whole: its title (the main window's icon text and the caption
// of error boxes) and its error reporting.
class Application {
public:
    explicit Application(MessageBoxes& boxes);

    // Read back, the title is cut to its first 255 characters.
    QString Title() const;
    void setTitle(const QString& title);

    // The window whose icon text shows the title and that error boxes stay above.
    void setMainForm(QWidget* form);

    // Reports an error in the error box; the program carries on.
    void ShowException(const std::exception& e);

    // Reports an error that escaped before the main window was built, in the
    // last-resort box. Returns the exit code, 1.
    int ShowFatal(const std::exception& e);

    // Runs one event handler; an error escaping it is reported and the handler ends.
    template <class Handler> void guard(Handler&& handler) noexcept
    {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(std::runtime_error("Unknown error"));
        }
    }

private:
    MessageBoxes& boxes_;
    QString title_;
    QPointer<QWidget> mainForm_;
};
