// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/FileDialogService.h"

// The open-file dialog of Qt: the desktop's own dialog where the platform offers one
// (GTK, KDE, the desktop portal), Qt's widget dialog otherwise. Setting the
// environment variable TEMPIVO_QT_FILE_DIALOG to 1 forces Qt's widget dialog, whose
// controls tests can drive on any X server. Neither keeps anything in Qt's settings
// file between runs.
class QtFileDialogService final : public FileDialogService {
public:
    enum class Kind { DesktopWhereOffered, QtWidgets };

    explicit QtFileDialogService(Kind kind = kindFromEnvironment());
    static Kind kindFromEnvironment();

    std::optional<QString> openFile(QWidget* owner, const OpenFileRequest& request) override;

private:
    Kind kind_;
};
