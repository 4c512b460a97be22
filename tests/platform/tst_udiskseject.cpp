#include "platform/UDisksEject.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <future>

using namespace ripwell;

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kDrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/Test_Drive");
const QString kBlockPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr0");

} // namespace

// A stand-in for the UDisks2 daemon: one drive with one block device, /dev/sr0.
class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Manager")
public slots:
    QList<QDBusObjectPath> ResolveDevice(const QVariantMap &devspec, const QVariantMap &)
    {
        // Any other path, such as /dev/sr7 in unknownDeviceFails, gets an empty list and not a
        // D-Bus error.
        if (devspec.value(QStringLiteral("path")).toString() == QLatin1String("/dev/sr0"))
            return {QDBusObjectPath(kBlockPath)};
        return {};
    }
};

class FakeBlock : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
    Q_PROPERTY(QDBusObjectPath Drive READ drive)
public:
    QDBusObjectPath drive() const { return QDBusObjectPath(kDrivePath); }
};

class FakeDrive : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Drive")
public:
    bool refuse = false;
    std::atomic<int> ejects = 0;
public slots:
    void Eject(const QVariantMap &)
    {
        // Counted before the refusal is decided, so a refused call still shows as 1 in
        // refusedEjectFails.
        ++ejects;
        // sendErrorReply also turns off the automatic reply, so the slot's normal return doesn't
        // send a second, successful answer.
        if (refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"), QStringLiteral("busy"));
    }
};

class TestUDisksEject : public QObject {
    Q_OBJECT

private:
    QProcess m_bus;
    FakeManager m_manager;
    FakeBlock m_block;
    FakeDrive m_drive;

    // The eject runs on a worker thread, as it does under the eject's deadline; this thread
    // serves the stand-in daemon meanwhile.
    bool ejectOnWorker(const QString &device)
    {
        std::future<bool> result =
            std::async(std::launch::async, [device] { return udisksEjectDrive(device, std::chrono::seconds(10)); });
        // A wait of zero only polls. Blocking here would stop the event loop, and the worker's
        // D-Bus calls would get no answer.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
    }

private slots:
    void initTestCase()
    {
        // A private bus stands in for the system bus.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            QSKIP("dbus-daemon is not available");
        // The daemon prints its address as one line on descriptor 1; trimmed() takes off the
        // newline.
        const QByteArray address = m_bus.readLine().trimmed();
        // Must be set before the first eject, as the variable is read when a connection to the
        // system bus is opened.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        QDBusConnection daemon = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("udisks"));
        QVERIFY(daemon.isConnected());
        QVERIFY(daemon.registerService(kService));
        QVERIFY(daemon.registerObject(QStringLiteral("/org/freedesktop/UDisks2/Manager"), &m_manager,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(daemon.registerObject(kBlockPath, &m_block, QDBusConnection::ExportAllProperties));
        QVERIFY(daemon.registerObject(kDrivePath, &m_drive, QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("udisks"));
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void init()
    {
        // One drive object serves all tests, so a count or a refusal would otherwise carry over
        // into the next one.
        m_drive.ejects = 0;
        m_drive.refuse = false;
    }

    void ejectsTheDriveOfTheDevice()
    {
        QVERIFY(ejectOnWorker(QStringLiteral("/dev/sr0")));
        QCOMPARE(m_drive.ejects.load(), 1);
    }

    void refusedEjectFails()
    {
        m_drive.refuse = true;
        QVERIFY(!ejectOnWorker(QStringLiteral("/dev/sr0")));
        QCOMPARE(m_drive.ejects.load(), 1);
    }

    void unknownDeviceFails()
    {
        QVERIFY(!ejectOnWorker(QStringLiteral("/dev/sr7")));
        // No eject was counted, so the failure came before the drive was reached.
        QCOMPARE(m_drive.ejects.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUDisksEject)
#include "tst_udiskseject.moc"
