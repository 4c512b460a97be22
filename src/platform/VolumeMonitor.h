#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QDBusMessage;

namespace ripwell {

// Tells the program that a volume came or went: a disc was inserted into or removed from a drive
// (the volume is the drive's device node), or a file system was mounted or unmounted (the volume
// is its mount point). This base class never reports anything by itself; a fake in the tests
// emits the signals directly.
class VolumeMonitor : public QObject {
    Q_OBJECT
public:
    explicit VolumeMonitor(QObject *parent = nullptr) : QObject(parent) { }

signals:
    void volumeDidMount(const QUrl &volume);
    void volumeDidUnmount(const QUrl &volume);
};

// The volume monitor over UDisks2: it follows the drives' media (`MediaAvailable`,
// `OpticalNumAudioTracks`) and the file systems' mount points through the object manager's
// signals and the objects' property changes. Nothing is polled, and every call is answered
// asynchronously. Without the bus, or without UDisks2 on it, it stays silent.
class UDisksVolumeMonitor : public VolumeMonitor {
    Q_OBJECT
public:
    // The interfaces of one object and their properties, and every object of the service, as
    // the object manager hands them out.
    using InterfaceMap = QMap<QString, QVariantMap>;
    using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;

    static const QString serviceName; // "org.freedesktop.UDisks2"
    static const QString managerPath; // "/org/freedesktop/UDisks2"

    // Watches UDisks2 on `bus`; the application passes the system bus.
    explicit UDisksVolumeMonitor(QDBusConnection bus, QObject *parent = nullptr);
    // On the system bus.
    explicit UDisksVolumeMonitor(QObject *parent = nullptr);

    // True once the first listing of the service's objects has arrived.
    bool isReady() const { return m_ready; }

    // Makes the D-Bus types of the object manager known to Qt; done by the monitor itself, and
    // by tests that play the service.
    static void registerTypes();

signals:
    void ready();

private slots:
    void onInterfacesAdded(const QDBusMessage &message);
    void onInterfacesRemoved(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);

private:
    struct Drive {
        bool mediaAvailable = false;
        quint32 audioTracks = 0;
        bool holdsAudio() const { return mediaAvailable && audioTracks > 0; }
    };
    struct Block {
        QString device; // "/dev/sr0"
        QString drive;  // object path of its drive; empty or "/" for none
        QList<QString> mountPoints;
    };

    void start();
    void addObject(const QString &path, const InterfaceMap &interfaces, bool report);
    void updateDrive(const QString &path, const QVariantMap &properties, bool report);
    void updateBlock(const QString &path, const QVariantMap &properties);
    void updateMountPoints(const QString &path, const QList<QString> &mountPoints, bool report);
    std::optional<QString> deviceOfDrive(const QString &drivePath) const;

    QDBusConnection m_bus;
    bool m_ready = false;
    QHash<QString, Drive> m_drives;
    QHash<QString, Block> m_blocks;
};

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::UDisksVolumeMonitor::InterfaceMap)
Q_DECLARE_METATYPE(ripwell::UDisksVolumeMonitor::ObjectMap)
