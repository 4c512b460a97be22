#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace ripwell {

// Keeps the computer from going to sleep while a long job runs (a rip, a library move). The
// token holds a login1 inhibitor lock ("sleep:idle", mode "block"); where logind is out of reach
// it asks the session's screen saver instead. Having neither, or being refused, is not an error:
// the job runs all the same. Dropping the token releases what it holds.
class ActivityInhibitor {
public:
    // How the inhibition is held, for tests and logs.
    enum class Kind { none, login1, screenSaver };

    // Asks for the inhibition on behalf of `why` (shown by the desktop). Never throws; may block
    // for a short D-Bus round trip (a few seconds at most).
    static std::unique_ptr<ActivityInhibitor> begin(const QString &why);
    // The same over the given buses (tests put a stand-in of either service on a private bus).
    static std::unique_ptr<ActivityInhibitor> begin(const QString &why, const QDBusConnection &systemBus,
                                                    const QDBusConnection &sessionBus);

    ~ActivityInhibitor();
    ActivityInhibitor(const ActivityInhibitor &) = delete;
    ActivityInhibitor &operator=(const ActivityInhibitor &) = delete;

    Kind kind() const { return m_kind; }

    // Longest wait for an answer of either service.
    static constexpr int callTimeoutMs = 3000;

private:
    ActivityInhibitor() = default;

    Kind m_kind = Kind::none;
    int m_fd = -1;            // login1: the lock is the open descriptor
    quint32 m_cookie = 0;     // screen saver: the cookie to hand back
    QString m_sessionBusName; // screen saver: the connection the cookie belongs to
};

} // namespace ripwell
