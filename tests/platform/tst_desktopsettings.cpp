/*
 * Checks that DesktopSettings reads reduced animations and power saving over D-Bus and follows
 * their changes. Small objects play the settings portal and the power profile service on two named
 * connections of their own, while the settings under test use the default session connection, so
 * requests and signals really cross the bus. A test sets the fields of these objects, registers
 * them, runs refresh() to its end and then compares. The test of absent services relies on running
 * before the portal's name is claimed.
 */
#include "platform/DesktopSettings.h"

#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

using namespace ripwell;

namespace {

const QString kPortalBus = QStringLiteral("portal-stand-in");
const QString kPowerBus = QStringLiteral("power-stand-in");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPowerService = QStringLiteral("net.hadess.PowerProfiles");
const QString kPowerPath = QStringLiteral("/net/hadess/PowerProfiles");

// Waits for a task without a result by wrapping it in one that returns true, the value awaitTask()
// is given. The task goes in as a parameter and not as a capture: parameters live in the
// coroutine's frame, whereas captures would end with the temporary lambda.
void finish(QCoro::Task<> &&task)
{
    awaitTask([](QCoro::Task<> running) -> QCoro::Task<bool> {
        co_await running;
        co_return true;
    }(std::move(task)));
}

} // namespace

// The settings portal of version 2 and later.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool animations = true;
public slots:
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            return QDBusVariant(animations);
        // Other keys get an empty string, so asking for the wrong group or key can't pass as a
        // real setting.
        return QDBusVariant(QString());
    }
};

// An older portal: Read only, with the value wrapped twice.
class StandInOldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool animations = true;
public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        // A reader that unwraps once is left with another variant and not the bool.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }
};

class StandInPowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    QString profile = QStringLiteral("balanced");
    // Read whenever the property is asked for, so a test can change the profile between requests.
    // Changing the field sends no signal.
    QString activeProfile() const { return profile; }
};

class TestDesktopSettings : public QObject {
    Q_OBJECT

private:
    StandInPortal m_portal;
    StandInOldPortal m_oldPortal;
    StandInPowerProfiles m_power;

    void servePortal(QObject *portal)
    {
        QDBusConnection bus(kPortalBus);
        // An object path holds one object at a time, so the portal served before has to go before
        // the next one can be registered.
        bus.unregisterObject(kPortalPath);
        QVERIFY(bus.registerObject(kPortalPath, portal, QDBusConnection::ExportAllSlots));
        bus.registerService(kPortalService);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus (run the tests under dbus-run-session)");
        QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalBus).isConnected());
        QDBusConnection power = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPowerBus);
        // Exports the object without claiming the service name; tests that want the service
        // present register the name themselves.
        QVERIFY(power.registerObject(kPowerPath, &m_power, QDBusConnection::ExportAllProperties));
    }

    void absentServicesReadAsOff()
    {
        // The power profiles are asked on the "system" bus, here the private session bus.
        DesktopSettings settings(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        // Neither name has an owner yet, and refresh() must still finish, with both settings off.
        // servePortal() claims the portal's name and doesn't give it back, so this test has to
        // stay ahead of those that call it.
        finish(settings.refresh());
        QVERIFY(!settings.reducesAnimations());
        QVERIFY(!settings.powerSaverOn());
    }

    void readsBothSettings_data()
    {
        QTest::addColumn<bool>("oldPortal");
        QTest::addColumn<bool>("animations");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("powerSaver");

        // The portal says whether animations are on, the settings whether they are reduced, so the
        // two columns are opposites. Of the three profiles, "power-saver" alone turns power saving
        // on.
        QTest::newRow("animations, balanced") << false << true << "balanced" << false << false;
        QTest::newRow("fewer animations") << false << false << "performance" << true << false;
        QTest::newRow("power saver") << false << true << "power-saver" << false << true;
        QTest::newRow("older portal") << true << false << "power-saver" << true << true;
    }

    void readsBothSettings()
    {
        QFETCH(bool, oldPortal);
        QFETCH(bool, animations);
        QFETCH(QString, profile);
        QFETCH(bool, reduced);
        QFETCH(bool, powerSaver);

        // Both portals get the value, though just one of them is served in a given row.
        m_portal.animations = m_oldPortal.animations = animations;
        m_power.profile = profile;
        servePortal(oldPortal ? static_cast<QObject *>(&m_oldPortal) : &m_portal);
        QVERIFY(QDBusConnection(kPowerBus).registerService(kPowerService));
        // A failing comparison returns early from the test; the guard still gives the name up, so
        // the next row starts without the service.
        auto unregister = qScopeGuard([] { QDBusConnection(kPowerBus).unregisterService(kPowerService); });

        DesktopSettings settings(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        finish(settings.refresh());
        QCOMPARE(settings.reducesAnimations(), reduced);
        QCOMPARE(settings.powerSaverOn(), powerSaver);
    }

    void followsChanges()
    {
        servePortal(&m_portal);
        m_portal.animations = true;
        m_power.profile = QStringLiteral("balanced");
        QVERIFY(QDBusConnection(kPowerBus).registerService(kPowerService));
        auto unregister = qScopeGuard([] { QDBusConnection(kPowerBus).unregisterService(kPowerService); });
        DesktopSettings settings(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        finish(settings.refresh());
        // Both settings must start off, so that each signal below makes a real change.
        QVERIFY(!settings.reducesAnimations() && !settings.powerSaverOn());
        QSignalSpy changed(&settings, &DesktopSettings::changed);

        // The fields of the two objects keep their old values while the signals carry the new
        // ones. The result can thus come only from the arguments of the signals, not from asking
        // again.
        QDBusMessage setting = QDBusMessage::createSignal(
            kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        setting << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
                << QVariant::fromValue(QDBusVariant(false));
        // Sent from the connection that owns the portal's name, as a receiver that matches on the
        // sender expects; the profile signal below does likewise.
        QDBusConnection(kPortalBus).send(setting);
        QDBusMessage profile = QDBusMessage::createSignal(kPowerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        // The arguments are the interface, the changed properties with their values, and the names
        // of properties changed without a value, here none.
        profile << QStringLiteral("net.hadess.PowerProfiles")
                << QVariantMap{{QStringLiteral("ActiveProfile"), QStringLiteral("power-saver")}} << QStringList();
        QDBusConnection(kPowerBus).send(profile);

        QTRY_VERIFY(settings.reducesAnimations() && settings.powerSaverOn());
        // One notification for each of the two settings that changed, with none repeated.
        QCOMPARE(changed.size(), 2);
    }
};

QTEST_MAIN(TestDesktopSettings)
#include "tst_desktopsettings.moc"
