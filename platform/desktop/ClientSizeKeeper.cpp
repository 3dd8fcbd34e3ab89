// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/ClientSizeKeeper.h"

#include "platform/desktop/ClientAreaSurround.h"

#include <QWidget>

namespace {
constexpr auto ForcedStates = Qt::WindowMaximized | Qt::WindowFullScreen;
} // namespace

ClientSizeKeeper::ClientSizeKeeper(QWidget& window) : window_(window)
{
    // After the event that forced the size has been handled everywhere.
    restore_.setSingleShot(true);
    restore_.setInterval(0);
    connect(&restore_, &QTimer::timeout, this, &ClientSizeKeeper::returnToClientSize);
}

QSize ClientSizeKeeper::clientSize() const
{
    return window_.minimumSize() == window_.maximumSize() ? window_.minimumSize() : window_.size();
}

void ClientSizeKeeper::resized()
{
    if (window_.size() == clientSize()) {
        refused_ = QSize();
        if (surround_ != nullptr)
            surround_->hide();
        return;
    }
    if (surround_ == nullptr)
        surround_ = new ClientAreaSurround(&window_);
    surround_->cover(window_.size(), clientSize());
    restore_.start();
}

void ClientSizeKeeper::stateChanged()
{
    if (window_.windowState() & ForcedStates)
        restore_.start();
}

// Asks the window manager for the client size again: out of a maximised or full
// screen state, or once for each size it forced, so that one which insists is
// not asked again and again.
void ClientSizeKeeper::returnToClientSize()
{
    if (!window_.isVisible() || window_.minimumSize() != window_.maximumSize())
        return;
    if (window_.windowState() & ForcedStates) {
        window_.setWindowState(window_.windowState() & ~ForcedStates);
        return;
    }
    if (window_.size() == clientSize() || window_.size() == refused_)
        return;
    refused_ = window_.size();
    // Qt takes the request as granted at once; the window manager's answer, if it
    // refuses, resizes the window again and shows the surround again.
    window_.resize(clientSize());
}
