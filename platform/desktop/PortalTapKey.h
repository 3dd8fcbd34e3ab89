// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>

// A global tap shortcut through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), where a Wayland desktop offers one:
// a session with one shortcut, "tap", suggested as Ctrl+Alt+Space; the desktop
// may ask the user to confirm or choose the key. Every exchange is
// asynchronous, so a slow portal never holds the window.
class PortalTapKey : public QObject {
    Q_OBJECT
public:
    explicit PortalTapKey(QObject* parent = nullptr);
    ~PortalTapKey() override;

    // Asks whether the session bus offers the portal; `offered` follows.
    void probe();
    // Opens the session and binds the shortcut; `bound` or `refused` follows.
    void bind();
    void release();

Q_SIGNALS:
    void offered();
    void bound();
    void refused(const QString& reason);
    void pressed(uint32_t tick);

private Q_SLOTS:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                   const QVariantMap& options);

private:
    QString expectResponse(const char* token, const char* slot);
    void stopExpecting(const QString& request, const char* slot);

    QString session_;
    QString pendingRequest_;
};
