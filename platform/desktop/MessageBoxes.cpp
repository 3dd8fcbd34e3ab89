// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/MessageBoxes.h"

#include "platform/desktop/X11Hints.h"

#include <QMessageBox>

namespace {
void showBox(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // The main window stays on top of other programs; the box must stay above it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (caption.isEmpty()) {
        box.winId(); // Qt writes its stand-in title when the native window is made
        X11Hints::emptyTitle(&box);
    }
    box.exec();
}
} // namespace

void QtMessageBoxes::error(QWidget* owner, const QString& caption, const QString& text)
{
    showBox(owner, caption, text);
}

void QtMessageBoxes::fatal(const QString& caption, const QString& text)
{
    showBox(nullptr, caption, text);
}
