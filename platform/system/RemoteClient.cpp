// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/RemoteClient.h"

#include "platform/system/RemoteControl.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace {
// Held by the one command that starts an instance, so that two commands run at
// once with none running start one instance between them, not two.
const QString LauncherName = QStringLiteral("org.tempivo.Tempivo.Launcher");
// Generous: an instance that does not answer is a hung one, not a slow one.
constexpr int CallTimeoutMs = 5000;

bool instanceRuns(QDBusConnection& bus)
{
    return bus.interface()->isServiceRegistered(QString::fromUtf8(RemoteControl::ServiceName));
}
} // namespace

RemoteClient::RemoteClient(QString program) : program_(std::move(program)) {}

std::optional<QString> RemoteClient::connect(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return QStringLiteral("no D-Bus session bus to reach Tempivo on (%1)")
            .arg(bus.lastError().message());
    if (instanceRuns(bus))
        return std::nullopt;
    if (program_.isEmpty())
        return QStringLiteral("no Tempivo is running in this session, and there is no display "
                              "to start one on (DISPLAY is not set)");
    return startInstance(timeoutMs);
}

std::optional<QString> RemoteClient::startInstance(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool launcher = bus.interface()->registerService(LauncherName).value() ==
                          QDBusConnectionInterface::ServiceRegistered;
    qint64 pid = 0;
    // Another command is starting one already: wait for it.
    if (launcher && !instanceRuns(bus)) {
        // The instance outlives the command: it keeps none of the command's
        // streams, so whoever reads the command's output is not held open by it.
        QProcess instance;
        instance.setProgram(program_);
        instance.setStandardInputFile(QProcess::nullDevice());
        instance.setStandardOutputFile(QProcess::nullDevice());
        instance.setStandardErrorFile(QProcess::nullDevice());
        if (!instance.startDetached(&pid))
            return QStringLiteral("no Tempivo was running, and %1 could not be started")
                .arg(program_);
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!instanceRuns(bus)) {
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0)
            return QStringLiteral("no Tempivo was running, and the one started ended at once");
        if (deadline.hasExpired())
            return QStringLiteral("no Tempivo was running, and the one started did not answer "
                                  "within %1 s")
                .arg(timeoutMs / 1000);
        QThread::msleep(10);
    }
    if (launcher)
        bus.interface()->unregisterService(LauncherName);
    return std::nullopt;
}

std::optional<QString> RemoteClient::call(const char* method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromUtf8(RemoteControl::ServiceName), QString::fromUtf8(RemoteControl::ObjectPath),
        QString::fromUtf8(RemoteControl::InterfaceName), QString::fromUtf8(method));
    message.setArguments(arguments);
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, CallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage();
    return std::nullopt;
}

std::optional<QString> RemoteClient::tap(int64_t monotonicNs)
{
    return call("Tap", {QVariant::fromValue(qlonglong(monotonicNs))});
}

std::optional<QString> RemoteClient::start()
{
    return call("Start");
}

std::optional<QString> RemoteClient::stop()
{
    return call("Stop");
}

std::optional<QString> RemoteClient::toggle()
{
    return call("Toggle");
}

std::optional<QString> RemoteClient::tempo(int32_t bpm)
{
    return call("Tempo", {QVariant::fromValue(int(bpm))});
}
