// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/RemoteControl.h"

#include "platform/shared/MonotonicClock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

RemoteControl::RemoteControl(int32_t slowest, int32_t fastest, Handlers handlers)
    : slowest_(slowest), fastest_(fastest), handlers_(std::move(handlers))
{
}

bool RemoteControl::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    // Neither queued nor replaceable: a second instance runs without the name,
    // and the first keeps it until it ends.
    if (bus.interface()->registerService(QString::fromUtf8(ServiceName)).value() !=
        QDBusConnectionInterface::ServiceRegistered)
        return false;
    return bus.registerObject(QString::fromUtf8(ObjectPath), this,
                              QDBusConnection::ExportScriptableSlots);
}

// A time later than now (a clock that is not this machine's CLOCK_MONOTONIC)
// counts as now: a tap never lands in the future.
void RemoteControl::Tap(qlonglong atNs)
{
    const int64_t now = monotonicNs();
    handlers_.tap(atNs <= 0 || atNs > now ? now : int64_t(atNs));
}

void RemoteControl::Start()
{
    handlers_.start();
}

void RemoteControl::Stop()
{
    handlers_.stop();
}

void RemoteControl::Toggle()
{
    handlers_.toggle();
}

void RemoteControl::Tempo(int bpm)
{
    if (bpm < slowest_ || bpm > fastest_) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("tempo %1 is outside %2 to %3 BPM")
                                                    .arg(bpm)
                                                    .arg(slowest_)
                                                    .arg(fastest_));
        return;
    }
    handlers_.tempo(bpm);
}
