// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>
#include <cstdint>
#include <functional>

// The program's commands on the D-Bus session bus, for the desktop's shortcuts
// and other programs. The first instance in a session takes the name
// org.tempivo.Tempivo and answers at /org/tempivo/Tempivo, interface
// org.tempivo.Tempivo:
//   Tap(x monotonic_ns)  a tap at that CLOCK_MONOTONIC time (0: when it arrives)
//   Start, Stop, Toggle  the metronome's strip
//   Tempo(i bpm)         the metronome's tempo, within its range (else InvalidArgs)
// Each call is answered once the window has acted on it.
class RemoteControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tempivo.Tempivo")
public:
    static constexpr const char* ServiceName = "org.tempivo.Tempivo";
    static constexpr const char* ObjectPath = "/org/tempivo/Tempivo";
    static constexpr const char* InterfaceName = "org.tempivo.Tempivo";

    struct Handlers {
        std::function<void(int64_t monotonicNs)> tap;
        std::function<void()> start, stop, toggle;
        std::function<void(int32_t bpm)> tempo;
    };
    RemoteControl(int32_t slowest, int32_t fastest, Handlers handlers);

    // Takes the name on the session bus; false, and nothing offered, where
    // there is no session bus or another instance holds the name.
    bool listen();

public Q_SLOTS:
    Q_SCRIPTABLE void Tap(qlonglong atNs);
    Q_SCRIPTABLE void Start();
    Q_SCRIPTABLE void Stop();
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void Tempo(int bpm);

private:
    int32_t slowest_;
    int32_t fastest_;
    Handlers handlers_;
};
