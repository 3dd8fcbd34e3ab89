// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <optional>

// The command's side of RemoteControl: calls the instance that runs in the
// session, and starts one first when none does. Each call returns the reason
// it failed, or nothing once the instance has acted.
class RemoteClient {
public:
    // `program` is started, without arguments, when no instance answers;
    // none is started when it is empty.
    explicit RemoteClient(QString program);

    // Reaches the running instance, starting it if needed and waiting up to
    // `timeoutMs` for it to take its name.
    std::optional<QString> connect(int timeoutMs = 20000);

    std::optional<QString> tap(int64_t monotonicNs);
    std::optional<QString> start();
    std::optional<QString> stop();
    std::optional<QString> toggle();
    std::optional<QString> tempo(int32_t bpm);

private:
    std::optional<QString> call(const char* method, const QVariantList& arguments = {});
    std::optional<QString> startInstance(int timeoutMs);

    QString program_;
};
