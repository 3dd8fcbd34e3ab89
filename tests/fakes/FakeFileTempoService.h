// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound/FileTempoService.h"

#include <QStringList>

// A file tempo that tests set by hand; it logs "measure PATH" and "clear".
class FakeFileTempoService final : public FileTempoService {
public:
    std::optional<FileTempo> tempo;
    QStringList log;

    void measure(const std::string& path) override
    {
        log << QStringLiteral("measure ") + QString::fromStdString(path);
        tempo = FileTempo{};
    }
    void clear() override
    {
        log << QStringLiteral("clear");
        tempo.reset();
    }
    std::optional<FileTempo> current() const override { return tempo; }
};
