// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private PulseAudio with a null sink "t" at 48 kHz stereo, for suites that
// play through a real sound server: its own home and runtime folder, so that
// nothing of the user's is touched, and PULSE_SERVER pointed at it.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class PrivatePulse {
public:
    ~PrivatePulse() { stop(); }

    // False (and why in `why`) when pulseaudio is not installed or did not start.
    bool start(const QString& folder, QString* why)
    {
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        if (pulseaudio.isEmpty()) {
            *why = "pulseaudio is not installed: no check on a real sound server";
            return false;
        }
        socket_ = folder + "/native";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder);
        env.insert("XDG_RUNTIME_DIR", folder);
        env.remove("PULSE_SERVER");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // norewinds: without it the first write can stall ~2 s. At real-time
        // priority, as desktops run it (as root it takes it itself, elsewhere
        // through RTKit where there is one): a server at normal priority on a
        // busy machine starves and fills a recording with gaps.
        server_.start(pulseaudio,
                      {"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                       "--disallow-exit", "--log-level=error", "--high-priority=yes",
                       "--realtime=yes",
                       "--load=module-null-sink sink_name=t rate=48000 channels=2 norewinds=1",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                       "--load=module-always-sink"});
        if (!server_.waitForStarted(5000)) {
            *why = "pulseaudio did not start";
            return false;
        }
        for (int i = 0; i < 1000 && !QFile::exists(socket_); ++i)
            QTest::qWait(10);
        if (!QFile::exists(socket_)) {
            *why = "pulseaudio made no socket";
            return false;
        }
        qputenv("PULSE_SERVER", QFile::encodeName(address()));
        return true;
    }

    QString address() const { return "unix:" + socket_; }

    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate(); // SIGTERM to this child's own PID
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

private:
    QProcess server_;
    QString socket_;
};
