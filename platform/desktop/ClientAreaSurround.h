// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QWidget>

// Covers whatever of a window lies outside its client area with the window's
// colour, above every control, for when the window is bigger than its client
// size: controls parked outside the client area stay hidden and cannot be
// clicked, and nothing unpainted shows.
class ClientAreaSurround : public QWidget {
    Q_OBJECT
public:
    explicit ClientAreaSurround(QWidget* window);

    // Covers the part of a window of size `window` outside the client area of
    // size `client` at its top-left corner; hides when there is none.
    void cover(QSize window, QSize client);
};
