// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

class ClientAreaSurround;
class QWidget;

// Keeps a window of fixed client size at that size. A window manager may force
// another size on it all the same (maximise it, tile it, resize it on the
// user's request): the window then shows its own layout with the window's
// colour around it (ClientAreaSurround), and asks once for its size back.
class ClientSizeKeeper : public QObject {
    Q_OBJECT
public:
    explicit ClientSizeKeeper(QWidget& window);

    // The client size the program set, also while a window manager forces another.
    QSize clientSize() const;
    // The program set a new client size: it is asked for even if an earlier one was refused.
    void clientSizeSet() { refused_ = QSize(); }
    // After the window was resized, or its state changed.
    void resized();
    void stateChanged();

private:
    void returnToClientSize();

    QWidget& window_;
    ClientAreaSurround* surround_ = nullptr;
    QTimer restore_;
    QSize refused_;
};
