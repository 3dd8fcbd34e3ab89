// SPDX-License-Identifier: GPL-3.0-or-later
#include "TickRelay.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

TickRelay::TickRelay(QObject* parent) : QObject(parent)
{
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        throw std::runtime_error("No event channel for the metronome's ticks");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TickRelay::drain);
}

TickRelay::~TickRelay()
{
    delete notifier_;
    close(fd_);
}

void TickRelay::post() noexcept
{
    const uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TickRelay::drain()
{
    uint64_t count = 0;
    if (read(fd_, &count, sizeof count) != sizeof count)
        return;
    for (uint64_t i = 0; i < count; ++i)
        Q_EMIT delivered();
}
