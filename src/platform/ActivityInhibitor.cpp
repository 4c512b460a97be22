/*
 * Obtains one inhibition over D-Bus and ties it to the lifetime of a token. begin() tries login1
 * on the system bus first and turns to the screen saver on the session bus only if no lock was
 * gained. It records in the token which way worked, and the destructor uses that record to release
 * the right thing: a file descriptor for login1, a cookie for the screen saver.
 */
#include "platform/ActivityInhibitor.h"

#include <QGuiApplication>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QString applicationName()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Ripwell") : name;
}

} // namespace

std::unique_ptr<ActivityInhibitor> ActivityInhibitor::begin(const QString &why)
{
    return begin(why, QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

// Both calls block, so if neither service answers the caller waits up to 2 × 3000 ms = 6 seconds.
std::unique_ptr<ActivityInhibitor> ActivityInhibitor::begin(const QString &why, const QDBusConnection &systemBus,
                                                            const QDBusConnection &sessionBus)
{
    // The constructor is private, which rules out std::make_unique. The token is returned even
    // when both attempts fail, so callers get a non-null pointer whose kind is none.
    std::unique_ptr<ActivityInhibitor> token(new ActivityInhibitor);
    // Calls are plain messages: an interface proxy would introspect synchronously first.
    if (systemBus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Interface, QStringLiteral("Inhibit"));
        // The order is fixed by login1: what to inhibit, who asks, why, and the mode.
        call << QStringLiteral("sleep:idle") << applicationName() << why << QStringLiteral("block");
        const QDBusMessage reply = systemBus.call(call, QDBus::Block, callTimeoutMs);
        // An error, a time-out or an empty reply is not reported; control moves on to the screen
        // saver.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
            // The lock lasts while a descriptor of it is open; keep our own copy.
            const int copy = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
            // An invalid descriptor and a failed duplication both arrive as -1 and lead to the
            // fallback. The copy is close-on-exec, since a program started meanwhile would
            // otherwise inherit it and hold the lock beyond the token's life.
            if (copy >= 0) {
                token->m_kind = Kind::login1;
                token->m_fd = copy;
                // Returning here keeps a token from holding both kinds at once.
                return token;
            }
        }
    }
    if (sessionBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                                           QStringLiteral("Inhibit"));
        call << applicationName() << why;
        const QDBusMessage reply = sessionBus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            const uint cookie = reply.arguments().constFirst().toUInt(&ok);
            // Success is judged by the conversion, not by the number, so a cookie of 0 counts as
            // held.
            if (ok) {
                token->m_kind = Kind::screenSaver;
                token->m_cookie = cookie;
                // Only the name is kept; the destructor uses it to find the same connection again,
                // and sends nothing if that is no longer connected.
                token->m_sessionBusName = sessionBus.name();
            }
        }
    }
    return token;
}

ActivityInhibitor::~ActivityInhibitor()
{
    // Closing our copy gives up the login1 lock; -1 means there is none.
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_kind == Kind::screenSaver) {
        QDBusConnection bus(m_sessionBusName);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                               kScreenSaverInterface, QStringLiteral("UnInhibit"));
            call << m_cookie;
            // Nobody waits for the answer; the screen saver also ends the inhibition when our
            // connection closes.
            bus.send(call);
        }
    }
}

} // namespace ripwell
