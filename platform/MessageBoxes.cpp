#include "MessageBoxes.h"

#include <QMessageBox>

namespace {
void showBox(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // The main window stays on top of other programs; the box must stay above it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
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
