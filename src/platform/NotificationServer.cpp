#include "platform/NotificationServer.h"

#include <QDBusMessage>

#include <qcoro/qcorodbuspendingcall.h>

#include <QPointer>

#include <utility>

namespace ripwell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

NotificationServer::NotificationServer(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

NotificationServer &NotificationServer::shared()
{
    static NotificationServer *server = new NotificationServer();
    return *server;
}

QCoro::Task<std::optional<QStringList>> NotificationServer::capabilities()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().first().toStringList();
}

QCoro::Task<std::optional<uint>> NotificationServer::notify(DesktopNotification notification)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << notification.appName << uint(0) << notification.appIcon << notification.summary << notification.body
         << notification.actions << notification.hints << notification.expireTimeout;
    QPointer<NotificationServer> self(this);
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const uint id = reply.arguments().first().toUInt();
    if (self)
        self->m_posted.insert(id);
    co_return id;
}

void NotificationServer::onActionInvoked(uint id, const QString &actionKey)
{
    if (m_posted.contains(id))
        emit actionInvoked(id, actionKey);
}

void NotificationServer::onActivationToken(uint id, const QString &token)
{
    if (m_posted.contains(id))
        emit activationToken(id, token);
}

void NotificationServer::onClosed(uint id, uint reason)
{
    if (m_posted.remove(id))
        emit closed(id, reason);
}

} // namespace ripwell
