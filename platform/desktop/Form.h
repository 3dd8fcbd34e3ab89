// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ClientSizeKeeper.h"
#include "platform/desktop/PopupPlacement.h"
#include "platform/desktop/ScreenCentring.h"

#include <QWidget>

// The main window's frame: a title bar without system buttons, a fixed client
// size (ClientSizeKeeper), always on top of other programs' windows, placed in
// the middle of the primary screen (ScreenCentring) when asked to; its popups
// open on the pointer's pixel (PopupPlacement).
class Form : public QWidget {
    Q_OBJECT
public:
    Form();

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    // The client size the program set, also while a window manager forces another.
    int ClientWidth() const { return sizeKeeper_.clientSize().width(); }
    int ClientHeight() const { return sizeKeeper_.clientSize().height(); }
    void setClientWidth(int width);
    void setClientHeight(int height);

    // Position := screen centre. Shown windows move at once and come to the front,
    // active; a hidden one is centred when it is shown.
    void setPositionScreenCenter();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool centrePending_ = false;
    ScreenCentring centring_{*this};
    ClientSizeKeeper sizeKeeper_{*this};
    PopupPlacement popups_{*this};
};
