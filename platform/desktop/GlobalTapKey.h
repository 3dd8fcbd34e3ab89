// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

// Ctrl+Alt+Space from whichever window has the keyboard, on an X11 display:
// the key is grabbed on the root window, with the NumLock and CapsLock
// variants, so it reaches only this program while grabbed. Each press is told
// with the tick it was made at: the X server's time of the key event, which is
// CLOCK_MONOTONIC in milliseconds on a local server, as the tick count is.
class GlobalTapKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalTapKey(QObject* parent = nullptr);
    ~GlobalTapKey() override;

    // Whether the display is one a key can be grabbed on (X11, and the session
    // not a Wayland one, whose other windows' keys XWayland never sees).
    static bool available();
    // Whether the desktop is a Wayland one (XDG_SESSION_TYPE, WAYLAND_DISPLAY).
    static bool waylandSession();
    // Grabs the key; the reason when it cannot be (another program holds it,
    // no X11 display).
    std::optional<QString> grab();
    void release();
    bool grabbed() const { return keycode_ != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void pressed(uint32_t tick);

private:
    uint8_t keycode_ = 0;
    uint32_t root_ = 0;
};
