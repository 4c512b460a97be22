#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace ripwell {

// Two desktop-wide settings that decide whether the program animates: whether the user asked for
// fewer animations (the settings portal's org.gnome.desktop.interface "enable-animations") and
// whether the power saver is on (power-profiles-daemon's "power-saver" profile). Both are read in
// the background and kept current, so asking never waits on the bus; both read as off while
// unknown or when the service is absent.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    // The portal is asked on `sessionBus`, the power profiles on `systemBus`.
    DesktopSettings(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent = nullptr);

    // The application's settings on the session and system buses, first read when created.
    static DesktopSettings &shared();

    bool reducesAnimations() const { return m_reducesAnimations; }
    bool powerSaverOn() const { return m_powerSaverOn; }

    // Reads both settings again; ends when both answered or failed.
    QCoro::Task<> refresh();

signals:
    void changed();

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QCoro::Task<> readAnimations();
    QCoro::Task<> readPowerProfile();
    void setReducesAnimations(bool value);
    void setPowerSaverOn(bool value);

    QDBusConnection m_session;
    QDBusConnection m_system;
    bool m_reducesAnimations = false;
    bool m_powerSaverOn = false;
};

} // namespace ripwell
