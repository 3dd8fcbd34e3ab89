// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ControlSettings.h"
#include "platform/desktop/FileDialogService.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>

// A filter in the "Description|*.a;*.b|..." form as Qt's name filters
// ("Description (*.a *.b)"). "*.*" becomes "*", which matches every name here, also
// one without a dot; a description that ends in its own pattern list in brackets
// shows the converted list there, so what it says is what it matches.
QStringList qtNameFilters(const QString& filter);

// The path with "." + `extension` appended when its file name has no extension and
// no such file exists: a desktop's own dialog may return a typed name as typed.
std::string withDefaultExtension(const std::string& path, const QString& extension);

// The window's open-file dialog Dlg_Open, over the system's dialog.
class OpenDialog : public QObject {
    Q_OBJECT
public:
    // Title, Filter and DefaultExt come from the layout row; `owner` frees the
    // component, and the dialog is modal over it when it is a window.
    OpenDialog(const layout::Control& settings, QObject* owner, FileDialogService& service);

    QString Title;
    QString Filter;
    QString DefaultExt;
    // The last confirmed path, as the system's bytes; preselected at the next run.
    std::string FileName;

    // Runs the dialog modally. True when the user confirmed a file, whose full path
    // FileName then holds; a file that does not exist may be confirmed.
    bool Execute();

private:
    FileDialogService& service_;
};
