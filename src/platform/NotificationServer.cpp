/*
 * Calls to the notification server run as coroutines: capabilities and notify each build a message
 * and await firstAnswer, which starts checkRefused when the reply is an error or empty.
 * checkRefused puts its questions to the bus itself, not to the server, and setRefused reports a
 * changed result. The ids that notify receives are kept in m_posted, through which the server's
 * three signals are filtered. A coroutine can outlive this object, so after a co_await members are
 * reached only through a QPointer, and everything else comes from locals.
 */
#include "platform/NotificationServer.h"

#include <QDBusMessage>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <utility>

namespace ripwell {

namespace {

// Service and interface are spelled alike but are separate arguments of a call; for the bus
// itself, kBus serves as both.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

bool isLineBreakOrTab(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The marks, embeddings, overrides and isolates that change the direction of the text around them.
bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// Works on whole code points, so a surrogate pair is never split. The length is measured after the
// filtering, so dropped characters don't count against the limit.
QString NotificationServer::plainText(const QString &text, qsizetype maxLength)
{
    QString result;
    // The loop can overshoot by two units at most: a result of exactly `maxLength` may still take
    // one character made of two.
    result.reserve(std::min(text.size(), maxLength + 2));
    const QList<uint> points = text.toUcs4();
    for (const uint c : points) {
        // Only a little past the limit is needed to know where to cut.
        if (result.size() > maxLength)
            break;
        // Tested before the control characters, because tabs and most line breaks are such
        // characters themselves: "one\ntwo" would otherwise become "onetwo".
        if (isLineBreakOrTab(c))
            result += u' ';
        else if (QChar::category(c) != QChar::Other_Control && !isBidiControl(c))
            result += QChar::fromUcs4(c);
    }
    if (result.size() <= maxLength)
        return result;
    // Not even the ellipsis fits.
    if (maxLength < 1)
        return QString();

    // The cut falls after a whole user-perceived character, leaving room for the ellipsis.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, result);
    // With a limit of 5, "abcdefgh" is cut after 4 units and gives "abcd…". If unit 5 is an accent
    // combining with the letter before it, the cut moves back to 3 so that the letter isn't parted
    // from it. When no earlier boundary exists, only the ellipsis remains.
    finder.setPosition(int(maxLength - 1));
    const qsizetype cut = finder.isAtBoundary() ? maxLength - 1 : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    return result.left(cut) + u'…';
}

NotificationServer::NotificationServer(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The slots are named by strings, so their parameter types must match the signals' D-Bus
    // types, and a mismatch shows only at run time. Matching by service name also covers a server
    // that starts later.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

NotificationServer &NotificationServer::shared()
{
    // Created on first use and never deleted, so no destructor runs during static destruction,
    // when the application object may be gone.
    static NotificationServer *server = new NotificationServer();
    return *server;
}

// The message is taken by value, since a reference could dangle once the coroutine is suspended.
QCoro::Task<std::optional<QVariant>> NotificationServer::firstAnswer(QDBusMessage call)
{
    QPointer<NotificationServer> self(this);
    QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    // A failed call arrives as an error message, not as an exception. A reply without arguments
    // counts as a failure too.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (self)
            self->callFailed();
        co_return std::nullopt;
    }
    co_return reply.arguments().first();
}

QCoro::Task<std::optional<QStringList>> NotificationServer::capabilities()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QCoro::Task<std::optional<QVariant>> asking = firstAnswer(call);
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toStringList();
}

QCoro::Task<std::optional<uint>> NotificationServer::notify(DesktopNotification notification)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and integer types are those of the Notify method. The uint(0) is the id of a
    // notification to replace; 0 posts a new one.
    call << notification.appName << uint(0) << notification.appIcon << notification.summary << notification.body
         << notification.actions << notification.hints << notification.expireTimeout;
    QPointer<NotificationServer> self(this);
    QCoro::Task<std::optional<QVariant>> posting = firstAnswer(call);
    const std::optional<QVariant> answer = co_await std::move(posting);
    if (!answer)
        co_return std::nullopt;
    const uint id = answer->toUInt();
    // From now on signals with this id are passed on. The caller gets the id even if this object
    // is gone.
    if (self)
        self->m_posted.insert(id);
    co_return id;
}

QCoro::Task<bool> NotificationServer::checkRefused()
{
    QPointer<NotificationServer> self(this);
    // A copy, because the second question is asked after a co_await, when m_bus may no longer
    // exist.
    const QDBusConnection bus = m_bus;
    // Holds as it is when there is no connection to a bus.
    bool refused = true;
    if (bus.isConnected()) {
        QDBusMessage owned = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
        owned << kService;
        QDBusPendingCall askingOwner = bus.asyncCall(owned);
        const QDBusMessage ownedReply = co_await askingOwner;
        // An error reply, or one without a value, counts as "no owner" and leads on to the second
        // question.
        if (ownedReply.type() == QDBusMessage::ReplyMessage && ownedReply.arguments().value(0).toBool()) {
            refused = false;
        } else {
            // A server the bus starts on the first call counts as there.
            const QDBusMessage startable =
                QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListActivatableNames"));
            QDBusPendingCall askingStartable = bus.asyncCall(startable);
            const QDBusMessage startableReply = co_await askingStartable;
            refused = !(startableReply.type() == QDBusMessage::ReplyMessage
                        && startableReply.arguments().value(0).toStringList().contains(kService));
        }
    }
    if (self)
        self->setRefused(refused);
    co_return refused;
}

// Signals only a change. As m_refused starts as false, a first check that finds a server emits
// nothing. The value is stored first, so slots already read the new one.
void NotificationServer::setRefused(bool refused)
{
    if (m_refused == refused)
        return;
    m_refused = refused;
    emit refusedChanged(refused);
}

void NotificationServer::callFailed()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited. checkRefused doesn't go through firstAnswer, so a failure in it can't lead
    // back here.
    checkRefused();
}

void NotificationServer::onActionInvoked(uint id, const QString &actionKey)
{
    // The id stays in the set, as more signals may follow for the same notification until it is
    // closed.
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
    // Tests and forgets the id in one step: `closed` is emitted once for a posted notification,
    // and later signals with that id are ignored unless notify receives it again.
    if (m_posted.remove(id))
        emit closed(id, reason);
}

} // namespace ripwell
