// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"
#include "platform/shared/Exception.h"

#include <QString>
#include <QStringList>
#include <optional>

// A click that sounds nothing: it records every call in a log ("open", "close",
// "follow 1000000000 500000000", "join …", "stop", "bar 4 1000000000", "voice 0 0.5 2": sound, volume, subdivision).
// Opened, it is Open at once unless `openState` says otherwise; report() plays
// the output's later news.
class FakeClickService final : public ClickService {
public:
    // While set, open() logs the call and throws EMCIDeviceError with this text.
    std::optional<QString> openError;
    State openState = State::Open;
    QStringList log;

    void open(std::function<void()> changed) override
    {
        log << QStringLiteral("open");
        if (openError)
            throw EMCIDeviceError(openError->toStdString());
        changed_ = std::move(changed);
        status_ = {openState, {}};
    }
    Status status() const override { return status_; }
    void close() override
    {
        log << QStringLiteral("close");
        changed_ = {};
        status_ = {};
    }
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
    void setVoice(const ClickVoice& voice) override
    {
        log << QStringLiteral("voice %1 %2 %3")
                   .arg(int(voice.sound))
                   .arg(voice.volume)
                   .arg(voice.subdivision);
    }

    // As the output's own thread would: a new status, then the call.
    void report(State state, const std::string& error = {})
    {
        status_ = {state, error};
        if (changed_)
            changed_();
    }

private:
    Status status_;
    std::function<void()> changed_;
};
