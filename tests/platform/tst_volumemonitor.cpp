#include "platform/VolumeMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

using namespace ripwell;

namespace {

const QString kDrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/DVD_RW_1");
const QString kOpticalBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr0");
const QString kDiskBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// UDisks2 sends file paths as byte arrays that end in a NUL. The appended one counts in the
// array's size, so "/dev/sr0" travels as 9 bytes.
QByteArray nulTerminated(const QString &path)
{
    QByteArray bytes = path.toLocal8Bit();
    bytes.append('\0');
    return bytes;
}

// Makes a value for MountPoints, a list of NUL-terminated byte arrays. An empty list means the
// file system is not mounted.
QVariant mountPoints(const QStringList &paths)
{
    QList<QByteArray> list;
    for (const QString &path : paths)
        list.append(nulTerminated(path));
    return QVariant::fromValue(list);
}

// A stand-in for the UDisks2 service: it answers the object listing with an optical drive
// without a disc and its block device, and sends the signals the real service sends.
class FakeUDisks : public QDBusVirtualObject {
public:
    // Copies of a QDBusConnection share one connection, so the signals leave from the one that
    // owns the service name.
    explicit FakeUDisks(QDBusConnection bus) : m_bus(bus) { }

    // What GetManagedObjects answers. init() fills it, and the signal methods below don't change
    // it, so a test's changes reach the monitor through signals alone.
    UDisksVolumeMonitor::ObjectMap objects;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false tells QtDBus that the message was not handled here.
        if (message.member() != QLatin1String("GetManagedObjects"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(objects)));
        return true;
    }

    void propertiesChanged(const QString &path, const QString &interface, const QVariantMap &changed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The last argument lists properties that changed without their new value being sent. It
        // is empty, since the values are all in the map.
        signal << interface << changed << QStringList();
        // When this check fails it returns from this method only: the test is marked as failed but
        // goes on to its next line.
        QVERIFY(m_bus.send(signal));
    }

    // The signals of ObjectManager come from the manager's path and name the object as their first
    // argument, while PropertiesChanged is sent from the path of the changed object itself.
    void interfacesAdded(const QString &path, const UDisksVolumeMonitor::InterfaceMap &interfaces)
    {
        QDBusMessage signal = QDBusMessage::createSignal(UDisksVolumeMonitor::managerPath,
                                                         QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                         QStringLiteral("InterfacesAdded"));
        signal << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(interfaces);
        QVERIFY(m_bus.send(signal));
    }

    void interfacesRemoved(const QString &path, const QStringList &interfaces)
    {
        QDBusMessage signal = QDBusMessage::createSignal(UDisksVolumeMonitor::managerPath,
                                                         QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                         QStringLiteral("InterfacesRemoved"));
        // Only the names of the interfaces go out, so a receiver must know from earlier what their
        // properties were.
        signal << QVariant::fromValue(QDBusObjectPath(path)) << interfaces;
        QVERIFY(m_bus.send(signal));
    }

private:
    QDBusConnection m_bus;
};

} // namespace

class TestVolumeMonitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void discInsertedAndRemoved();
    void fileSystemMountedAndUnmounted();
    void driveAppearsWithMountedFileSystem();
    void driveWithAnAudioCDPluggedInAndOut();
    void silentWithoutBus();

private:
    std::unique_ptr<UDisksVolumeMonitor> readyMonitor();

    std::unique_ptr<FakeUDisks> m_service;
    // QDBusConnection has no default constructor, so it needs a name here; initTestCase() then
    // assigns the session bus.
    QDBusConnection m_serviceBus{QString()};
};

void TestVolumeMonitor::initTestCase()
{
    // Comes before any message is built: QtDBus can send the nested maps only once their types are
    // registered.
    UDisksVolumeMonitor::registerTypes();
    m_serviceBus = QDBusConnection::sessionBus();
    if (!m_serviceBus.isConnected())
        QSKIP("no session bus (run the tests under dbus-run-session)");
    // Fails when another program on this bus already owns the name, such as a second run of this
    // test on the same bus.
    QVERIFY(m_serviceBus.registerService(UDisksVolumeMonitor::serviceName));
}

void TestVolumeMonitor::cleanupTestCase()
{
    if (m_serviceBus.isConnected())
        m_serviceBus.unregisterService(UDisksVolumeMonitor::serviceName);
}

void TestVolumeMonitor::init()
{
    m_service = std::make_unique<FakeUDisks>(m_serviceBus);
    // The track count is an unsigned 32-bit value on the bus, hence quint32; a plain int would be
    // sent as another D-Bus type.
    m_service->objects[QDBusObjectPath(kDrivePath)][kDriveInterface] =
        QVariantMap{{QStringLiteral("MediaAvailable"), false}, {QStringLiteral("OpticalNumAudioTracks"), quint32(0)}};
    m_service->objects[QDBusObjectPath(kOpticalBlock)][kBlockInterface] =
        QVariantMap{{QStringLiteral("Device"), nulTerminated(QStringLiteral("/dev/sr0"))},
                    {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(kDrivePath))}};
    // A Drive of "/" is how UDisks2 says that a block device belongs to no drive.
    m_service->objects[QDBusObjectPath(kDiskBlock)][kBlockInterface] =
        QVariantMap{{QStringLiteral("Device"), nulTerminated(QStringLiteral("/dev/sdb1"))},
                    {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}};
    m_service->objects[QDBusObjectPath(kDiskBlock)][kFilesystemInterface] =
        QVariantMap{{QStringLiteral("MountPoints"), mountPoints({})}};
    // Registered once the tree is complete, so that the first listing a monitor asks for already
    // holds all three objects.
    QVERIFY(m_serviceBus.registerVirtualObject(UDisksVolumeMonitor::managerPath, m_service.get()));
}

void TestVolumeMonitor::cleanup()
{
    // Taken off the bus while the object still exists; the path must be free again for the next
    // init().
    m_serviceBus.unregisterObject(UDisksVolumeMonitor::managerPath);
    m_service.reset();
}

std::unique_ptr<UDisksVolumeMonitor> TestVolumeMonitor::readyMonitor()
{
    // A connection of its own, as the program's monitor has on the system bus.
    static int count = 0;
    // The counter gives every monitor a new connection name (monitor-1, monitor-2, and so on),
    // because connectToBus returns the existing connection when a name is already in use.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("monitor-%1").arg(++count));
    auto monitor = std::make_unique<UDisksVolumeMonitor>(bus);
    QSignalSpy ready(monitor.get(), &UDisksVolumeMonitor::ready);
    // Waits only if the monitor isn't ready yet, since a signal sent before the wait would not end
    // it. After 5 seconds the monitor is returned as it is, so a test that depends on readiness
    // has to check it.
    if (!monitor->isReady())
        ready.wait(5000);
    return monitor;
}

void TestVolumeMonitor::discInsertedAndRemoved()
{
    auto monitor = readyMonitor();
    QVERIFY(monitor->isReady());
    QSignalSpy mounted(monitor.get(), &VolumeMonitor::volumeDidMount);
    QSignalSpy unmounted(monitor.get(), &VolumeMonitor::volumeDidUnmount);

    // A data disc is no audio CD; then the same drive gets an audio CD.
    m_service->propertiesChanged(
        kDrivePath, kDriveInterface,
        {{QStringLiteral("MediaAvailable"), true}, {QStringLiteral("OpticalNumAudioTracks"), quint32(0)}});
    // MediaAvailable is not repeated, so the monitor has to combine the 12 tracks with the value
    // it got from the signal before.
    m_service->propertiesChanged(kDrivePath, kDriveInterface, {{QStringLiteral("OpticalNumAudioTracks"), quint32(12)}});
    QVERIFY(mounted.wait(5000));
    QCOMPARE(mounted.size(), 1);
    // The signals named only the drive. The device file in the URL comes from the block device
    // whose Drive points to it, without the NUL at its end.
    QCOMPARE(mounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/dev/sr0")));

    m_service->propertiesChanged(
        kDrivePath, kDriveInterface,
        {{QStringLiteral("MediaAvailable"), false}, {QStringLiteral("OpticalNumAudioTracks"), quint32(0)}});
    QVERIFY(unmounted.wait(5000));
    QCOMPARE(unmounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/dev/sr0")));
    // By now all three changes were handled in order, so an extra mount from either of the first
    // two would show here even if it came after the first wait had returned.
    QCOMPARE(mounted.size(), 1);
}

void TestVolumeMonitor::fileSystemMountedAndUnmounted()
{
    auto monitor = readyMonitor();
    QSignalSpy mounted(monitor.get(), &VolumeMonitor::volumeDidMount);
    QSignalSpy unmounted(monitor.get(), &VolumeMonitor::volumeDidUnmount);

    // init() left this list empty, so its single entry is a new mount. The volume is reported by
    // its mount point and not by /dev/sdb1.
    m_service->propertiesChanged(kDiskBlock, kFilesystemInterface,
                                 {{QStringLiteral("MountPoints"), mountPoints({QStringLiteral("/media/u/Backup")})}});
    QVERIFY(mounted.wait(5000));
    QCOMPARE(mounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/media/u/Backup")));

    m_service->propertiesChanged(kDiskBlock, kFilesystemInterface, {{QStringLiteral("MountPoints"), mountPoints({})}});
    QVERIFY(unmounted.wait(5000));
    // The change carried just an empty list, so the monitor must have remembered which path was
    // mounted.
    QCOMPARE(unmounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/media/u/Backup")));
    QCOMPARE(mounted.size(), 1);
}

void TestVolumeMonitor::driveAppearsWithMountedFileSystem()
{
    auto monitor = readyMonitor();
    QSignalSpy mounted(monitor.get(), &VolumeMonitor::volumeDidMount);
    QSignalSpy unmounted(monitor.get(), &VolumeMonitor::volumeDidUnmount);

    const QString stick = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdc1");
    UDisksVolumeMonitor::InterfaceMap interfaces;
    // No Drive is given here, so the mount has to be reported from the block device and its file
    // system alone.
    interfaces[kBlockInterface] = QVariantMap{{QStringLiteral("Device"), nulTerminated(QStringLiteral("/dev/sdc1"))}};
    interfaces[kFilesystemInterface] =
        QVariantMap{{QStringLiteral("MountPoints"), mountPoints({QStringLiteral("/run/media/u/STICK")})}};
    m_service->interfacesAdded(stick, interfaces);
    QVERIFY(mounted.wait(5000));
    QCOMPARE(mounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/run/media/u/STICK")));

    // Pulled out without unmounting first.
    m_service->interfacesRemoved(stick, {kBlockInterface, kFilesystemInterface});
    QVERIFY(unmounted.wait(5000));
    // The removal carried no mount point either; the path is the one known since the stick was
    // added.
    QCOMPARE(unmounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/run/media/u/STICK")));
}

void TestVolumeMonitor::driveWithAnAudioCDPluggedInAndOut()
{
    auto monitor = readyMonitor();
    QSignalSpy mounted(monitor.get(), &VolumeMonitor::volumeDidMount);
    QSignalSpy unmounted(monitor.get(), &VolumeMonitor::volumeDidUnmount);

    // UDisks2's order: the drive comes before its block device and goes after it.
    const QString drive = QStringLiteral("/org/freedesktop/UDisks2/drives/USB_DVD");
    const QString block = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr1");
    UDisksVolumeMonitor::InterfaceMap driveInterfaces;
    driveInterfaces[kDriveInterface] =
        QVariantMap{{QStringLiteral("MediaAvailable"), true}, {QStringLiteral("OpticalNumAudioTracks"), quint32(9)}};
    UDisksVolumeMonitor::InterfaceMap blockInterfaces;
    blockInterfaces[kBlockInterface] =
        QVariantMap{{QStringLiteral("Device"), nulTerminated(QStringLiteral("/dev/sr1"))},
                    {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drive))}};
    // A disc with 9 audio tracks is already in the drive, but no device file is known for it yet.
    // The mount can name /dev/sr1 only after the block device has followed.
    m_service->interfacesAdded(drive, driveInterfaces);
    m_service->interfacesAdded(block, blockInterfaces);
    QVERIFY(mounted.wait(5000));
    QCOMPARE(mounted.size(), 1);
    QCOMPARE(mounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/dev/sr1")));

    m_service->interfacesRemoved(block, {kBlockInterface});
    m_service->interfacesRemoved(drive, {kDriveInterface});
    QVERIFY(unmounted.wait(5000));
    // Signals arrive in order: once a later one is seen, the drive's removal was handled and told nothing more.
    m_service->propertiesChanged(kDiskBlock, kFilesystemInterface,
                                 {{QStringLiteral("MountPoints"), mountPoints({QStringLiteral("/media/u/Backup")})}});
    // The spy still holds the CD's mount, but wait() returns true only for a signal that arrives
    // while it runs, so this is the one for Backup.
    QVERIFY(mounted.wait(5000));
    QCOMPARE(unmounted.size(), 1);
    QCOMPARE(unmounted.first().first().toUrl(), QUrl::fromLocalFile(QStringLiteral("/dev/sr1")));
}

void TestVolumeMonitor::silentWithoutBus()
{
    // No connection was ever opened under this name, so the monitor gets one that is not
    // connected.
    UDisksVolumeMonitor monitor(QDBusConnection(QStringLiteral("no such connection")));
    QSignalSpy ready(&monitor, &UDisksVolumeMonitor::ready);
    // Lets work that was queued by the constructor run, so that a ready signal sent from there
    // would be counted.
    QCoreApplication::processEvents();
    QVERIFY(!monitor.isReady());
    QCOMPARE(ready.size(), 0);
}

QTEST_GUILESS_MAIN(TestVolumeMonitor)
#include "tst_volumemonitor.moc"
