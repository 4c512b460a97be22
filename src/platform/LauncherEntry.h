#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace ripwell {

// The application's launcher icon (taskbars and docks that follow the Unity launcher protocol:
// KDE Plasma, Dash to Dock, Plank and others): a progress bar and an urgent mark, sent as the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus.
class LauncherEntry {
public:
    struct State {
        std::optional<double> progress; // 0…1; nothing hides the bar
        bool urgent = false;

        bool operator==(const State &) const = default;
    };

    // `appUri` names the desktop entry, "application://com.vantrel.Ripwell.desktop".
    explicit LauncherEntry(QString appUri, QDBusConnection bus = QDBusConnection::sessionBus());

    // Sends the state when it differs from the one sent last; an unchanged state sends nothing.
    void update(const State &state);
    const State &state() const { return m_state; }

    static constexpr const char *interfaceName = "com.canonical.Unity.LauncherEntry";

private:
    QString m_appUri;
    QDBusConnection m_bus;
    State m_state;
};

} // namespace ripwell
