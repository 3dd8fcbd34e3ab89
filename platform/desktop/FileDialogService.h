// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// What an open-file dialog is asked to show.
struct OpenFileRequest {
    QString title;
    // In Qt's form, "Description (*.a *.b)"; the first one is preselected.
    QStringList nameFilters;
    // Without the dot; appended to a typed name that has none.
    QString defaultSuffix;
    // Preselected, as a full path; '' for none.
    QString selectedFile;
};

// The system's open-file dialog.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Runs the dialog modally over `owner` and returns the full path of the file the
    // user confirmed, or nothing when they cancelled. The file need not exist.
    virtual std::optional<QString> openFile(QWidget* owner, const OpenFileRequest& request) = 0;
};
