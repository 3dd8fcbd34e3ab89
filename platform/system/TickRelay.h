// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// Carries ticks from a timer thread to the UI thread without allocating and
// without locks: post() adds one to an eventfd counter; on the UI thread the
// relay reads the count and emits delivered() once per tick, in tick order,
// between the UI thread's other events.
class TickRelay : public QObject {
    Q_OBJECT
public:
    explicit TickRelay(QObject* parent = nullptr);
    ~TickRelay() override;

    // Any thread; async-signal-safe. Must not be called once the relay is destroyed.
    void post() noexcept;

Q_SIGNALS:
    void delivered();

private:
    void drain();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
