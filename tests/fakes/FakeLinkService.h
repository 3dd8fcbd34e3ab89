// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/LinkService.h"

#include <QString>
#include <QStringList>

// A Link session in memory: the test sets its tempo, beat and peers and calls
// changed() as Link's thread would. Every call that acts is logged ("join 120",
// "leave", "tempo 123.456", "bar at 1000000000 4"); beat() logs nothing but
// notes the quantum it was last asked for.
class FakeLinkService final : public LinkService {
public:
    bool isJoined = false;
    int peerCount = 0;
    // The session: its tempo, and a bar that starts at barNs for every quantum.
    double tempo = 120;
    int64_t barNs = 0;
    double nsPerBeat = 500000000;
    mutable double lastQuantum = 0;
    QStringList log;
    std::function<void()> onChanged;

    void join(double bpm) override
    {
        log << QStringLiteral("join %1").arg(bpm);
        isJoined = true;
        tempo = bpm;
        nsPerBeat = 60e9 / bpm;
    }
    void leave() override
    {
        if (isJoined)
            log << QStringLiteral("leave");
        isJoined = false;
    }
    bool joined() const override { return isJoined; }
    int peers() const override { return isJoined ? peerCount : 0; }
    LinkBeat beat(double quantum) const override
    {
        lastQuantum = quantum;
        if (!isJoined)
            return {};
        return {tempo, barNs, nsPerBeat};
    }
    void setTempo(double bpm) override
    {
        log << QStringLiteral("tempo %1").arg(bpm, 0, 'f', 3);
        setSession(bpm);
    }
    void startBarAt(int64_t ns, double quantum) override
    {
        log << QStringLiteral("bar at %1 %2").arg(ns).arg(quantum);
    }
    void setChanged(std::function<void()> changed) override { onChanged = std::move(changed); }

    // Another peer's change: the session's new tempo, and the call Link makes.
    void setSession(double bpm)
    {
        tempo = bpm;
        nsPerBeat = 60e9 / bpm;
    }
    void changed()
    {
        if (onChanged)
            onChanged();
    }
};
