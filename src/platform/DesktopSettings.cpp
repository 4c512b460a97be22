/*
 * Keeps two flags in step with D-Bus, one from the session bus and one from the system bus. Each
 * flag has two sources, a one-time read that runs as a coroutine and a change signal subscribed to
 * in the constructor, and both end in the same setter, which tells listeners only about real
 * changes. Replies and signals are unwrapped the same way before their value is judged. Failed
 * reads leave the flag as it was. The coroutines can outlive the object, so they check that it
 * still exists after each wait.
 */
#include "platform/DesktopSettings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QPointer>

#include <qcoro/qcorodbuspendingcall.h>

#include <utility>

namespace ripwell {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");

const QString kPowerService = QStringLiteral("net.hadess.PowerProfiles");
const QString kPowerPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString kPowerInterface = QStringLiteral("net.hadess.PowerProfiles");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Portal values come wrapped once (ReadOne) or twice (the older Read) in variants.
QVariant unwrapped(QVariant value)
{
    // Peels one layer a pass and stops at the first plain value: a doubly wrapped bool takes two
    // passes and the third breaks out. Anything nested deeper than three comes back still wrapped.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            // A QDBusArgument is a value still in its marshalled form, so it must be streamed out
            // before its content can be seen.
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

// Only subscribes; both flags stay false until refresh() is run or a signal arrives. A bus that
// isn't connected is skipped, and the other still works.
DesktopSettings::DesktopSettings(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent)
    : QObject(parent), m_session(std::move(sessionBus)), m_system(std::move(systemBus))
{
    if (m_session.isConnected())
        m_session.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                          SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (m_system.isConnected())
        m_system.connect(kPowerService, kPowerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

DesktopSettings &DesktopSettings::shared()
{
    static DesktopSettings *settings = [] {
        auto *created = new DesktopSettings(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
        // The returned task is dropped: the coroutine starts at once and goes on by itself from
        // the event loop, so the first caller gets the object before the replies are in.
        created->refresh();
        return created;
    }();
    return *settings;
}

QCoro::Task<> DesktopSettings::refresh()
{
    // Held in the coroutine's frame, it turns null if the object is deleted during a wait; members
    // must not be touched after a co_await until it is checked.
    QPointer<DesktopSettings> self(this);
    QCoro::Task<> animations = readAnimations();
    co_await std::move(animations);
    if (!self)
        co_return;
    QCoro::Task<> powerProfile = self->readPowerProfile();
    co_await std::move(powerProfile);
}

QCoro::Task<> DesktopSettings::readAnimations()
{
    if (!m_session.isConnected())
        co_return;
    QPointer<DesktopSettings> self(this);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("ReadOne"));
    call << kInterfaceGroup << kAnimationsKey;
    QDBusPendingCall pending = m_session.asyncCall(call);
    QDBusMessage reply = co_await pending;
    if (!self)
        co_return;
    // Any error leads here, not just an unknown method, so an absent portal is asked twice before
    // the read gives up.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Portals before version 2 only have Read.
        call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
        call << kInterfaceGroup << kAnimationsKey;
        QDBusPendingCall retried = self->m_session.asyncCall(call);
        reply = co_await retried;
        if (!self)
            co_return;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return;
    const QVariant value = unwrapped(reply.arguments().first());
    // The type is checked because toBool() on an invalid value gives false, which the negation
    // would turn into a wish for fewer animations.
    if (value.metaType() == QMetaType::fromType<bool>())
        self->setReducesAnimations(!value.toBool());
}

QCoro::Task<> DesktopSettings::readPowerProfile()
{
    if (!m_system.isConnected())
        co_return;
    QPointer<DesktopSettings> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(kPowerService, kPowerPath, kProperties, QStringLiteral("Get"));
    call << kPowerInterface << QStringLiteral("ActiveProfile");
    QDBusPendingCall pending = m_system.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return;
    // Any other profile name, such as "balanced", turns the flag off.
    self->setPowerSaverOn(unwrapped(reply.arguments().first()).toString() == QLatin1String("power-saver"));
}

void DesktopSettings::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kInterfaceGroup || key != kAnimationsKey)
        return;
    const QVariant inner = unwrapped(value.variant());
    if (inner.metaType() == QMetaType::fromType<bool>())
        setReducesAnimations(!inner.toBool());
}

void DesktopSettings::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != kPowerInterface)
        return;
    // The signal carries just the properties that changed, so a missing key means the profile is
    // as before, not that it is off.
    const auto profile = changed.constFind(QStringLiteral("ActiveProfile"));
    if (profile != changed.constEnd())
        setPowerSaverOn(unwrapped(*profile).toString() == QLatin1String("power-saver"));
}

void DesktopSettings::setReducesAnimations(bool value)
{
    if (value == m_reducesAnimations)
        return;
    // Stored before the signal goes out, so a slot that asks reducesAnimations() gets the new
    // value.
    m_reducesAnimations = value;
    emit changed();
}

void DesktopSettings::setPowerSaverOn(bool value)
{
    if (value == m_powerSaverOn)
        return;
    m_powerSaverOn = value;
    emit changed();
}

} // namespace ripwell
