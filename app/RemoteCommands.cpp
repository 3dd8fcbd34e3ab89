// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemoteCommands.h"

#include "app/RemoteOptions.h"
#include "app/TempoRange.h"
#include "app/U1.h"
#include "components/MMTimer.h"
#include "platform/desktop/Application.h"
#include "platform/system/RemoteClient.h"
#include "platform/system/TickCount.h"

#include <cstdio>

// Both ends of the remote commands meet here. In the running program, the constructor gives
// RemoteControl the tempo range and one callback per command, and listen() makes them reachable.
// Each callback ends in a handler of the window, run inside app.guard. On the command's side,
// sendRemoteRequest connects a RemoteClient and passes it the parsed commands in order.
RemoteCommands::RemoteCommands(TF1& window, Application& app)
    : window_(window), app_(app),
      control_(SlowestTempo, FastestTempo,
               {[this](int64_t ns) { tap(ns); },
                [&window, &app] {
                    app.guard([&] {
                        // Flash_PnlClick is skipped while the timer's Tag is 1, so a second Start
                        // changes nothing; Toggle reads the same Tag to pick its click.
                        if (window.TMM->Tag != 1)
                            window.Flash_PnlClick(&window);
                    });
                },
                [&window, &app] { app.guard([&] { window.Pnl_BPMsetClick(&window); }); },
                [&window, &app] {
                    app.guard([&] {
                        if (window.TMM->Tag == 1)
                            window.Pnl_BPMsetClick(&window);
                        else
                            window.Flash_PnlClick(&window);
                    });
                },
                [&window, &app](int32_t bpm) {
                    app.guard([&] { window.setMetronomeTempo(bpm, &window, false); });
                }})
{
}

void RemoteCommands::tap(int64_t monotonicNs)
{
    uint32_t t = SystemTickCount::tickAt(monotonicNs);
    // The signed difference gives the order even across the wrap: after a tap at 1000, one at 990
    // gives -10 and counts at 1000, while 5 after 4294967290 gives 11 and stands.
    if (lastTapTick_ && int32_t(t - *lastTapTick_) < 0)
        t = *lastTapTick_;
    lastTapTick_ = t;
    app_.guard([&] { window_.Tap(t); });
}

void RemoteCommands::listen()
{
    control_.listen();
}

namespace {
std::optional<QString> send(RemoteClient& client, const RemoteCommand& command, int64_t startedNs)
{
    switch (command.kind) {
    case RemoteCommand::Kind::Tap:
        return client.tap(startedNs);
    case RemoteCommand::Kind::Start:
        return client.start();
    case RemoteCommand::Kind::Stop:
        return client.stop();
    case RemoteCommand::Kind::Toggle:
        return client.toggle();
    case RemoteCommand::Kind::Tempo:
        return client.tempo(command.tempo);
    }
    return std::nullopt;
}
} // namespace

int sendRemoteRequest(const RemoteRequest& request, int64_t startedNs, const QString& program)
{
    RemoteClient client(program);
    std::optional<QString> error = client.connect();
    // The first error ends the loop, so later commands are not sent. Taps in one request share
    // startedNs.
    for (auto command = request.commands.begin(); !error && command != request.commands.end();
         ++command)
        error = send(client, *command, startedNs);
    if (!error)
        return 0;
    std::fprintf(stderr, "tempivo: %s\n", error->toLocal8Bit().constData());
    return 1;
}
