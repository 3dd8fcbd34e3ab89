// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/PortalTapKey.h"

#include "platform/desktop/EventTick.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString Portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString Request = QStringLiteral("org.freedesktop.portal.Request");
// Sent with the binding and compared in activated(), so both must use the same id.
const QString TapId = QStringLiteral("tap");

using Shortcut = QPair<QString, QVariantMap>;

QDBusMessage portalCall(const QString& method)
{
    return QDBusMessage::createMethodCall(Portal, PortalPath, Shortcuts, method);
}
} // namespace

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(QList<Shortcut>)

PortalTapKey::PortalTapKey(QObject* parent) : QObject(parent)
{
    // QtDBus can only write the shortcut list into a message once both types are registered, so
    // this comes before bind() can run.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

PortalTapKey::~PortalTapKey()
{
    release();
}

// Reads the interface's version property as a test of presence. An error reply emits nothing, so a
// caller learns of a missing portal only by silence.
void PortalTapKey::probe()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Portal, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({Shortcuts, QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // The watcher is still emitting its signal here, so it is deleted later, from the event
        // loop.
        w->deleteLater();
        if (!w->isError())
            Q_EMIT offered();
    });
}

// The portal answers each request on an object named from our bus name and
// a token we choose, so the answer is listened for before the request is sent.
QString PortalTapKey::expectResponse(const char* token, const char* slot)
{
    // The bus name ":1.42" loses its colon and becomes "1_42", so the token "tempivo_bind" is
    // answered on ".../request/1_42/tempivo_bind".
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                .arg(sender, QString::fromUtf8(token));
    QDBusConnection::sessionBus().connect(Portal, request, Request, QStringLiteral("Response"),
                                          this, slot);
    // There is room for one path, so only one request may be awaited at a time.
    pendingRequest_ = request;
    return request;
}

void PortalTapKey::stopExpecting(const QString& request, const char* slot)
{
    QDBusConnection::sessionBus().disconnect(Portal, request, Request, QStringLiteral("Response"),
                                             this, slot);
}

// Starts a chain: CreateSession is answered in sessionCreated(), which sends BindShortcuts, which
// is answered in shortcutsBound().
void PortalTapKey::bind()
{
    // With a session open no second one is made, and the signal is emitted before this call
    // returns.
    if (!session_.isEmpty()) {
        Q_EMIT bound();
        return;
    }
    expectResponse("tempivo_session", SLOT(sessionCreated(uint, QVariantMap)));
    QDBusMessage create = portalCall(QStringLiteral("CreateSession"));
    // The handle_token must equal the token given to expectResponse(), or the answer arrives on a
    // path that has no listener.
    create.setArguments(
        {QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("tempivo_session")},
                     {QStringLiteral("session_handle_token"), QStringLiteral("tempivo")}}});
    // NoBlock returns without waiting for a reply; the outcome comes with the Response signal.
    QDBusConnection::sessionBus().call(create, QDBus::NoBlock);
}

void PortalTapKey::sessionCreated(uint response, const QVariantMap& results)
{
    // This must come first: the expectResponse() below overwrites pendingRequest_, and the old
    // path would be lost.
    stopExpecting(pendingRequest_, SLOT(sessionCreated(uint, QVariantMap)));
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle is accepted both as an object path and as a plain string.
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                    : handle.toString();
    // Response 0 means success. On failure session_ is emptied so that a later bind() starts
    // afresh.
    if (response != 0 || session_.isEmpty()) {
        session_.clear();
        Q_EMIT refused(QStringLiteral("The desktop refused a shortcut to tap from anywhere."));
        return;
    }
    // Subscribed before the shortcut is bound, so that no early activation is missed.
    QDBusConnection::sessionBus().connect(
        Portal, PortalPath, Shortcuts, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    expectResponse("tempivo_bind", SLOT(shortcutsBound(uint, QVariantMap)));
    QDBusMessage bindCall = portalCall(QStringLiteral("BindShortcuts"));
    const QList<Shortcut> shortcuts{
        {TapId,
         {{QStringLiteral("description"), QStringLiteral("Tap the tempo")},
          {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+space")}}}};
    bindCall.setArguments(
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
         QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("tempivo_bind")}}});
    QDBusConnection::sessionBus().call(bindCall, QDBus::NoBlock);
}

void PortalTapKey::shortcutsBound(uint response, const QVariantMap&)
{
    stopExpecting(pendingRequest_, SLOT(shortcutsBound(uint, QVariantMap)));
    if (response != 0) {
        // Released before the signal, so a slot that calls bind() again finds no session and opens
        // a new one.
        release();
        Q_EMIT refused(QStringLiteral("The desktop did not bind a shortcut to tap from anywhere "
                                      "(cancelled or refused)."));
        return;
    }
    Q_EMIT bound();
}

// Does nothing without a session, so the destructor may call it at any stage.
void PortalTapKey::release()
{
    if (session_.isEmpty())
        return;
    // The arguments must match those of the connect in sessionCreated(), or the subscription
    // stays.
    QDBusConnection::sessionBus().disconnect(
        Portal, PortalPath, Shortcuts, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // The session is itself an object on the bus, so session_ serves as the path of the call and
    // is cleared only afterwards.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(Portal, session_,
                                       QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
    session_.clear();
}

void PortalTapKey::activated(const QDBusObjectPath& session, const QString& shortcut,
                             qulonglong timestamp, const QVariantMap&)
{
    // The subscription names the portal's object, not a session, so the session and the id are
    // checked here.
    if (session.path() != session_ || shortcut != TapId)
        return;
    // The cast keeps the low 32 bits: 4294967396 becomes 100.
    Q_EMIT pressed(eventTick(uint32_t(timestamp)));
}
