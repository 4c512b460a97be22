/*
 * Ejects a disc by asking UDisks2 three questions in a row over the system bus, each built from
 * the answer before: device node to block object, block object to drive, drive to eject. An error,
 * a timeout or an empty answer on the way ends the chain with false.
 */
#include "platform/UDisksEject.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

#include <optional>

namespace ripwell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

// Blocks until the reply or the timeout. An error reply gives nullopt, while a success without
// values gives an empty list, so the two stay apart. The timeout holds for one call: with 5 s
// each, the three calls of an eject can take 15 s.
std::optional<QList<QVariant>> call(const QDBusConnection &bus, const QDBusMessage &message,
                                    std::chrono::milliseconds timeout)
{
    QDBusPendingCall pending = bus.asyncCall(message, int(timeout.count()));
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

} // namespace

bool udisksEjectDrive(const QString &device, std::chrono::milliseconds callTimeout)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;

    // The block object of the device node, then the drive it belongs to.
    QDBusMessage resolve = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                                          QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                          QStringLiteral("ResolveDevice"));
    resolve << QVariantMap{{QStringLiteral("path"), device}} << QVariantMap{};
    const auto resolved = call(bus, resolve, callTimeout);
    if (!resolved || resolved->isEmpty())
        return false;
    const auto blocks = qdbus_cast<QList<QDBusObjectPath>>(resolved->first());
    if (blocks.isEmpty())
        return false;

    QDBusMessage getDrive = QDBusMessage::createMethodCall(
        kService, blocks.first().path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getDrive << QStringLiteral("org.freedesktop.UDisks2.Block") << QStringLiteral("Drive");
    const auto driveReply = call(bus, getDrive, callTimeout);
    if (!driveReply || driveReply->isEmpty())
        return false;
    const QString drivePath =
        qdbus_cast<QDBusObjectPath>(qdbus_cast<QDBusVariant>(driveReply->first()).variant()).path();
    // UDisks2 gives "/" as the drive of a block device that has none, such as a loop device.
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return false;

    QDBusMessage eject = QDBusMessage::createMethodCall(
        kService, drivePath, QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Eject"));
    eject << QVariantMap{};
    // Eject returns no values, so success is the presence of a reply, not its contents.
    return call(bus, eject, callTimeout).has_value();
}

} // namespace ripwell
