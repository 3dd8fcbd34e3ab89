#pragma once

#include "ClickService.h"
#include "Exception.h"

#include <QString>
#include <QStringList>
#include <optional>

// A click that sounds nothing: it records every call in a log ("open", "close",
// "follow 1000000000 500000000", "join …", "stop", "bar 4 1000000000").
class FakeClickService final : public ClickService {
public:
    // While set, open() logs the call and throws EMCIDeviceError with this text.
    std::optional<QString> openError;
    QStringList log;

    void open() override
    {
        log << QStringLiteral("open");
        if (openError)
            throw EMCIDeviceError(openError->toStdString());
    }
    void close() override { log << QStringLiteral("close"); }
    void follow(int64_t firstBeatNs, int64_t periodNs) override
    {
        log << QStringLiteral("follow %1 %2").arg(firstBeatNs).arg(periodNs);
    }
    void join(int64_t firstBeatNs, int64_t periodNs) override
    {
        log << QStringLiteral("join %1 %2").arg(firstBeatNs).arg(periodNs);
    }
    void stop() override { log << QStringLiteral("stop"); }
    void setBar(int beatsPerBar, int64_t downbeatNs) override
    {
        log << QStringLiteral("bar %1 %2").arg(beatsPerBar).arg(downbeatNs);
    }
};
