#include "platform/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <utility>

namespace ripwell {

LauncherEntry::LauncherEntry(QString appUri, QDBusConnection bus) : m_appUri(std::move(appUri)), m_bus(std::move(bus))
{
}

void LauncherEntry::update(const State &state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (!m_bus.isConnected())
        return;
    // Listeners match the signal by its interface and the application URI; the path is ours to pick.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/ripwell"),
                                                     QString::fromLatin1(interfaceName), QStringLiteral("Update"));
    const QVariantMap properties{
        {QStringLiteral("progress"), state.progress.value_or(0.0)},
        {QStringLiteral("progress-visible"), state.progress.has_value()},
        {QStringLiteral("urgent"), state.urgent},
    };
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace ripwell
