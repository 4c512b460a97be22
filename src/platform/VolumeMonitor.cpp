/*
 * Keeps a picture of UDisks2's drives and block devices and reports only the differences that
 * matter: an audio disc coming or going, a mount point appearing or vanishing. The first listing
 * and the later D-Bus signals pass through the same update methods, which merge the properties
 * into two tables keyed by object path; a flag keeps the listing silent. A drive knows about its
 * disc and a block device knows the device node, so a disc can be reported only when both halves
 * are known. As they come and go in separate messages, the order of the steps matters in the
 * handlers.
 */
#include "platform/VolumeMonitor.h"

#include "platform/LocalPaths.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace ripwell {

namespace {

const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// A byte string as UDisks2 sends paths: NUL-terminated.
QString pathFromBytes(QByteArray bytes)
{
    // "/dev/sr0\0" becomes "/dev/sr0"; a lone NUL becomes an empty string.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromLocal8Bit(bytes);
}

// A property value as it arrived: plain, or still wrapped in a D-Bus argument or variant.
QVariant unwrapped(QVariant value)
{
    // The exact type is checked as well, so that a value merely convertible to a D-Bus variant
    // stays as it is. One layer is taken off.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Reads the list either from its undecoded D-Bus form or from a list Qt has already decoded; a
// value of another kind gives an empty list.
QList<QString> mountPointsOf(const QVariant &raw)
{
    QList<QString> points;
    const QVariant value = unwrapped(raw);
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        // Const, because the overloads of beginArray and endArray that read are the const ones.
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray bytes;
            argument >> bytes;
            points.append(pathFromBytes(bytes));
        }
        argument.endArray();
    } else if (value.canConvert<QList<QByteArray>>()) {
        for (const QByteArray &bytes : value.value<QList<QByteArray>>())
            points.append(pathFromBytes(bytes));
    }
    points.removeAll(QString());
    return points;
}

// Accepts the map still undecoded or already decoded, as propertiesOf does; a value that is
// neither gives an empty map.
UDisksVolumeMonitor::InterfaceMap interfacesOf(const QVariant &raw)
{
    const QVariant value = unwrapped(raw);
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<UDisksVolumeMonitor::InterfaceMap>(value.value<QDBusArgument>());
    return value.value<UDisksVolumeMonitor::InterfaceMap>();
}

QVariantMap propertiesOf(const QVariant &raw)
{
    const QVariant value = unwrapped(raw);
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QUrl volumeURL(const QString &path)
{
    return fileUrl(path);
}

} // namespace

const QString UDisksVolumeMonitor::serviceName = QStringLiteral("org.freedesktop.UDisks2");
const QString UDisksVolumeMonitor::managerPath = QStringLiteral("/org/freedesktop/UDisks2");

void UDisksVolumeMonitor::registerTypes()
{
    // The static's initializer runs once per process, however many monitors are made or tests call
    // this.
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ObjectMap>();
        return true;
    }();
    Q_UNUSED(registered);
}

UDisksVolumeMonitor::UDisksVolumeMonitor(QObject *parent) : UDisksVolumeMonitor(QDBusConnection::systemBus(), parent)
{
}

UDisksVolumeMonitor::UDisksVolumeMonitor(QDBusConnection bus, QObject *parent) : VolumeMonitor(parent), m_bus(bus)
{
    // The types must be known to Qt before start() can bring in messages that hold them.
    registerTypes();
    start();
}

// Runs in the constructor, but the listing's answer comes later through the event loop, so the
// creator still has time to connect to ready(). Without a bus ready() is not emitted and isReady()
// stays false.
void UDisksVolumeMonitor::start()
{
    // No bus (a container, a build machine): the monitor stays silent; discs can still be opened
    // by hand.
    if (!m_bus.isConnected())
        return;
    // The subscriptions come before the listing is asked for, so that a change made after the
    // service has answered isn't missed.
    m_bus.connect(serviceName, managerPath, kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(onInterfacesAdded(QDBusMessage)));
    m_bus.connect(serviceName, managerPath, kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesRemoved(QDBusMessage)));
    // Property changes of every object of the service: drives and file systems.
    m_bus.connect(serviceName, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));

    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, managerPath, kObjectManager, QStringLiteral("GetManagedObjects"));
    // The watcher is a child of the monitor, which is also the connection's context: a late answer
    // can't reach a destroyed monitor.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant value = reply.arguments().first();
            ObjectMap objects;
            if (value.userType() == qMetaTypeId<QDBusArgument>())
                objects = qdbus_cast<ObjectMap>(value.value<QDBusArgument>());
            else
                objects = value.value<ObjectMap>();
            // What is there already was there before us: learned, not reported.
            for (auto it = objects.cbegin(); it != objects.cend(); ++it)
                addObject(it.key().path(), it.value(), false);
        }
        // Set after an error reply too: ready then means that the question is settled, with
        // nothing learned.
        m_ready = true;
        emit ready();
    });
}

void UDisksVolumeMonitor::onInterfacesAdded(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = qdbus_cast<QDBusObjectPath>(arguments[0]).path();
    addObject(path, interfacesOf(arguments[1]), true);
}

// One message may take several interfaces from an object, so each is looked at in turn: file
// system, block device, drive.
void UDisksVolumeMonitor::onInterfacesRemoved(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = qdbus_cast<QDBusObjectPath>(arguments[0]).path();
    const QStringList interfaces = qdbus_cast<QStringList>(arguments[1]);

    // Must come before the block is removed: the old mount points are read from its entry, and the
    // empty list reports each of them as unmounted. Done afterwards, it would find none and leave
    // a blank entry behind.
    if (interfaces.contains(kFilesystemInterface))
        updateMountPoints(path, {}, true);
    if (interfaces.contains(kBlockInterface)) {
        // UDisks2 removes a drive's block device before the drive itself: a disc that leaves
        // with an unplugged drive is told now, while its device node is still known.
        const QString drivePath = m_blocks.value(path).drive;
        const std::optional<QString> device = deviceOfDrive(drivePath);
        m_blocks.remove(path);
        // The second lookup runs without the removed block. If another block of the same drive
        // still supplies a device node, the disc is still reachable and nothing is told. An
        // unknown drive yields a default Drive, which holds no audio.
        if (device && !deviceOfDrive(drivePath) && m_drives.value(drivePath).holdsAudio())
            emit volumeDidUnmount(volumeURL(*device));
    }
    if (interfaces.contains(kDriveInterface)) {
        const auto drive = m_drives.constFind(path);
        if (drive != m_drives.cend()) {
            // Both values are taken before the removal, which invalidates the iterator. If the
            // block device went first, there is no device here and the disc isn't reported twice.
            const bool held = drive->holdsAudio();
            const std::optional<QString> device = deviceOfDrive(path);
            m_drives.remove(path);
            if (held && device)
                emit volumeDidUnmount(volumeURL(*device));
        }
    }
}

void UDisksVolumeMonitor::onPropertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString interface = arguments[0].toString();
    const QVariantMap changed = propertiesOf(arguments[1]);
    // The subscription covers every object path, so the message itself has to say which object
    // changed.
    const QString path = message.path();
    if (interface == kDriveInterface) {
        updateDrive(path, changed, true);
    } else if (interface == kBlockInterface) {
        updateBlock(path, changed);
    } else if (interface == kFilesystemInterface) {
        // A missing property means unchanged, an empty list means unmounted. Without this check a
        // change of some other property would look like the loss of every mount point.
        const auto points = changed.constFind(QStringLiteral("MountPoints"));
        if (points != changed.cend())
            updateMountPoints(path, mountPointsOf(*points), true);
    }
}

void UDisksVolumeMonitor::addObject(const QString &path, const InterfaceMap &interfaces, bool report)
{
    // Blocks first, so that a drive that arrives with its block device finds its device node.
    const auto block = interfaces.constFind(kBlockInterface);
    if (block != interfaces.cend()) {
        // UDisks2 adds a plugged-in drive before its block device: a disc already in it is told
        // once the device node is known.
        const QString drivePath = unwrapped(block->value(QStringLiteral("Drive"))).value<QDBusObjectPath>().path();
        // Looked up before updateBlock stores the new device. Only the step from no device to a
        // device reports the disc, so a second block device of the same drive doesn't report it
        // again.
        const bool hadDevice = deviceOfDrive(drivePath).has_value();
        updateBlock(path, *block);
        const std::optional<QString> device = deviceOfDrive(drivePath);
        if (report && !hadDevice && device && m_drives.value(drivePath).holdsAudio())
            emit volumeDidMount(volumeURL(*device));
    }
    const auto filesystem = interfaces.constFind(kFilesystemInterface);
    if (filesystem != interfaces.cend())
        updateMountPoints(path, mountPointsOf(filesystem->value(QStringLiteral("MountPoints"))), report);
    const auto drive = interfaces.constFind(kDriveInterface);
    if (drive != interfaces.cend())
        updateDrive(path, *drive, report);
}

// Merges the properties present into the drive's entry, made on first sight, and reports only when
// holdsAudio() flips. With a disc available, audio tracks going from 0 to 12 report a mount, from
// 12 to 10 nothing, and from 10 to 0 an unmount. The comparison waits until both properties are
// merged, so one message changing both gives at most one report.
void UDisksVolumeMonitor::updateDrive(const QString &path, const QVariantMap &properties, bool report)
{
    Drive &drive = m_drives[path];
    const bool held = drive.holdsAudio();
    const auto media = properties.constFind(QStringLiteral("MediaAvailable"));
    if (media != properties.cend())
        drive.mediaAvailable = unwrapped(*media).toBool();
    const auto tracks = properties.constFind(QStringLiteral("OpticalNumAudioTracks"));
    if (tracks != properties.cend())
        drive.audioTracks = unwrapped(*tracks).toUInt();
    const bool holds = drive.holdsAudio();
    if (!report || held == holds)
        return;
    // The new state is already stored, so a disc passed over here for want of a device node can
    // still be reported by addObject when the block device arrives.
    const std::optional<QString> device = deviceOfDrive(path);
    if (!device)
        return;
    if (holds)
        emit volumeDidMount(volumeURL(*device));
    else
        emit volumeDidUnmount(volumeURL(*device));
}

// Merges without reporting: properties that are absent keep their stored value, and the callers
// compare before and after where a report may be due.
void UDisksVolumeMonitor::updateBlock(const QString &path, const QVariantMap &properties)
{
    Block &block = m_blocks[path];
    const auto device = properties.constFind(QStringLiteral("Device"));
    if (device != properties.cend())
        block.device = pathFromBytes(unwrapped(*device).toByteArray());
    const auto drive = properties.constFind(QStringLiteral("Drive"));
    if (drive != properties.cend())
        block.drive = unwrapped(*drive).value<QDBusObjectPath>().path();
}

// Replaces the whole list and reports the difference, unmounts first. From /media/a and /media/b
// to /media/b and /media/c, it tells that a went and c came, and b stays unmentioned.
void UDisksVolumeMonitor::updateMountPoints(const QString &path, const QList<QString> &mountPoints, bool report)
{
    Block &block = m_blocks[path];
    const QList<QString> before = block.mountPoints;
    block.mountPoints = mountPoints;
    if (!report)
        return;
    for (const QString &point : before) {
        if (!mountPoints.contains(point))
            emit volumeDidUnmount(volumeURL(point));
    }
    for (const QString &point : mountPoints) {
        if (!before.contains(point))
            emit volumeDidMount(volumeURL(point));
    }
}

// Searches all blocks, since the link is stored only from block to drive. A block whose device
// node isn't known yet is skipped. When several match, the hash's order decides which one is
// returned.
std::optional<QString> UDisksVolumeMonitor::deviceOfDrive(const QString &drivePath) const
{
    for (const Block &block : m_blocks) {
        if (block.drive == drivePath && !block.device.isEmpty())
            return block.device;
    }
    return std::nullopt;
}

} // namespace ripwell
