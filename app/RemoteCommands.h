// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/RemoteControl.h"

#include <QString>
#include <cstdint>
#include <optional>

class Application;
class TF1;
struct RemoteRequest;

// Commands from outside the window (RemoteControl), each run as the window's
// own key or control would run it: a tap as a press of the space bar at the
// tap's time, Start and Stop as a click on the strip and on the tempo value,
// Tempo as the menu sets it.
class RemoteCommands {
public:
    RemoteCommands(TF1& window, Application& app);
    // Offers the commands on the session bus, unless another instance does.
    void listen();

private:
    void tap(int64_t monotonicNs);

    TF1& window_;
    Application& app_;
    RemoteControl control_;
    // Commands started one after another can arrive out of order on a busy
    // machine: a tap made before the last one taken counts at that one's tick,
    // so the span between the first and the last tap never runs backwards.
    std::optional<uint32_t> lastTapTick_;
};

// The command's side: `tempivo --tap` and the like. Reaches the running
// instance (starting `program` if none runs) and sends each command in turn;
// a tap carries `startedNs`, when the command was started. Returns the exit
// code: 0 once every command was carried out, 1 (with the reason on standard
// error) otherwise.
int sendRemoteRequest(const RemoteRequest& request, int64_t startedNs, const QString& program);
