// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/QtFileDialogService.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

QtFileDialogService::QtFileDialogService(Kind kind) : kind_(kind)
{
    // Qt's dialog keeps the last folder, its history and its layout in the user's
    // QtProject.conf, shared by every Qt program, and starts from what it finds
    // there or, failing that, in the system-wide one (/etc/xdg). This program keeps
    // and reads no settings, so Qt's settings of both scopes go to a folder that
    // cannot exist: nothing under /dev/null is ever a folder, even for root, so
    // nothing is read there and nothing can be written.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

QtFileDialogService::Kind QtFileDialogService::kindFromEnvironment()
{
    return qEnvironmentVariableIntValue("TEMPIVO_QT_FILE_DIALOG") == 1 ? Kind::QtWidgets
                                                                       : Kind::DesktopWhereOffered;
}

std::optional<QString> QtFileDialogService::openFile(QWidget* owner, const OpenFileRequest& request)
{
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile, not ExistingFile: a typed name of a missing file is accepted, and the
    // player reports it when it cannot open it. Qt's dialog has no read-only box to hide.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, kind_ == Kind::QtWidgets);
    dialog.setNameFilters(request.nameFilters);
    if (!request.nameFilters.isEmpty())
        dialog.selectNameFilter(request.nameFilters.first());
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setSizeGripEnabled(true);
    if (!request.selectedFile.isEmpty())
        dialog.selectFile(request.selectedFile);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return QFileInfo(chosen.first()).absoluteFilePath();
}
