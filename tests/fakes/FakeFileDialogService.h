// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/FileDialogService.h"

#include <QList>
#include <functional>
#include <optional>

// An open-file dialog that shows nothing: each run records what it was asked and
// gives the next scripted answer, a confirmed path or a cancel (nullopt); a cancel
// once the answers run out.
class FakeFileDialogService final : public FileDialogService {
public:
    QList<std::optional<QString>> answers;
    QList<OpenFileRequest> requests;
    QList<QWidget*> owners;
    // Runs while the dialog is open, as the user's time in it.
    std::function<void()> whileOpen;

    std::optional<QString> openFile(QWidget* owner, const OpenFileRequest& request) override
    {
        requests.append(request);
        owners.append(owner);
        if (whileOpen)
            whileOpen();
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};
