// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/GlobalTapKey.h"

#include "platform/desktop/EventTick.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {
// Ctrl+Alt, and with NumLock (Mod2) and CapsLock (Lock) on too: X matches
// modifiers exactly, so each combination is a grab of its own.
constexpr uint16_t TapModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Both grab() and release() walk this list, so the four grabs made are the four undone.
constexpr uint16_t LockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Null without an application object or when Qt runs on a platform other than X11, so callers test
// the result before use.
QNativeInterface::QX11Application* x11()
{
    return qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
}

} // namespace

GlobalTapKey::GlobalTapKey(QObject* parent) : QObject(parent) {}

bool GlobalTapKey::waylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either variable alone is enough, and an empty WAYLAND_DISPLAY counts as unset.
    return (type != nullptr && std::strcmp(type, "wayland") == 0) ||
           (wayland != nullptr && wayland[0] != '\0');
}

GlobalTapKey::~GlobalTapKey()
{
    release();
}

bool GlobalTapKey::available()
{
    return x11() != nullptr && x11()->connection() != nullptr && !waylandSession();
}

// Takes all four lock variants or none. An empty optional means the key is held, also when it was
// held before the call; otherwise the text says why not.
std::optional<QString> GlobalTapKey::grab()
{
    if (grabbed())
        return std::nullopt;
    if (!available())
        return QStringLiteral("Tap from anywhere needs an X11 desktop; elsewhere, bind a key "
                              "to \"tempivo --tap\" in the desktop's shortcut settings.");
    xcb_connection_t* connection = x11()->connection();
    // A grab names a physical key, so the space keysym is first turned into the keycode the
    // current keymap gives it.
    const uint8_t keycode = uint8_t(XKeysymToKeycode(x11()->display(), XK_space));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool refused = false;
    for (uint16_t locks : LockVariants) {
        // The checked form waits for the server's answer, so a combination held by another client
        // shows up here as an error. The 0 is owner_events: events are then reported against the
        // root window, which nativeEventFilter() relies on when it compares key->event.
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, TapModifiers | locks, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        refused = refused || error != nullptr;
        // The error belongs to the caller; on success it is null, which free() accepts.
        std::free(error);
    }
    // One refusal undoes every variant, or the key would work only in some NumLock and CapsLock
    // states.
    if (refused) {
        for (uint16_t locks : LockVariants)
            xcb_ungrab_key(connection, keycode, root, TapModifiers | locks);
        xcb_flush(connection);
        return QStringLiteral("Ctrl+Alt+Space is taken by another program, so Tempivo cannot "
                              "tap from anywhere with it. Free the key there, or bind another "
                              "key to \"tempivo --tap\" in the desktop's shortcut settings.");
    }
    // From here grabbed() is true, since a non-zero keycode is its only mark.
    keycode_ = keycode;
    root_ = root;
    qGuiApp->installNativeEventFilter(this);
    return std::nullopt;
}

void GlobalTapKey::release()
{
    if (!grabbed())
        return;
    qGuiApp->removeNativeEventFilter(this);
    if (x11() != nullptr && x11()->connection() != nullptr) {
        for (uint16_t locks : LockVariants)
            xcb_ungrab_key(x11()->connection(), keycode_, root_, TapModifiers | locks);
        // The ungrab requests sit in xcb's buffer until flushed.
        xcb_flush(x11()->connection());
    }
    keycode_ = 0;
}

bool GlobalTapKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // The message pointer may be cast to an xcb event only for this event type.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Lock bits are masked out: Ctrl+Alt with NumLock is 0x04 + 0x08 + 0x10 = 0x1C, and 0x1C &
    // 0x0C is 0x0C, a match.
    if (key->detail != keycode_ || key->event != root_ ||
        (key->state & TapModifiers) != TapModifiers)
        return false;
    if (type == XCB_KEY_PRESS)
        Q_EMIT pressed(eventTick(key->time));
    // The release is swallowed too, though it emits nothing, so Qt sees neither half of the
    // stroke.
    return true;
}
