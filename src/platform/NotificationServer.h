#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ripwell {

// One notification as org.freedesktop.Notifications takes it.
struct DesktopNotification {
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label …
    QVariantMap hints;
    int expireTimeout = -1; // the server's default

    bool operator==(const DesktopNotification &) const = default;
};

// The desktop's notification server on the session bus. No server counts as notifications being
// refused: the calls then end with nothing and nothing fails. Signals are passed on only for the
// notifications this object posted, since the server broadcasts them for every application.
//
// Linux desktops keep no per-application switch a program can read; what a desktop can lack is the
// server itself. Notifications count as refused while no one owns the server's name on the bus and
// the bus can't start a server for it. That is asked by checkRefused, and again whenever a call
// gets no answer.
class NotificationServer : public QObject {
    Q_OBJECT
public:
    explicit NotificationServer(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // The one server object of the application, on the session bus.
    static NotificationServer &shared();

    // `text` as one line a notification may show: line breaks and tabs become spaces, other
    // control characters and the bidirectional controls are dropped (a U+0000 would cut the text
    // on the bus, an override would turn the rest around), and a text longer than `maxLength`
    // UTF-16 units ends at a whole character with "…" within that length.
    static QString plainText(const QString &text, qsizetype maxLength);

    // The server's capabilities ("body-markup", "actions" …); nothing when no server answers.
    QCoro::Task<std::optional<QStringList>> capabilities();

    // Posts the notification; its id, or nothing when no server took it.
    QCoro::Task<std::optional<uint>> notify(DesktopNotification notification);

    // The answer of the last check; false until one was made.
    bool isRefused() const { return m_refused; }
    // Asks the bus whether a server is there or can be started; answers and keeps whether
    // notifications are refused.
    QCoro::Task<bool> checkRefused();

signals:
    void refusedChanged(bool refused);

    void actionInvoked(uint id, const QString &actionKey);
    // Sent by the server just before actionInvoked, for the window it should bring forward.
    void activationToken(uint id, const QString &token);
    void closed(uint id, uint reason);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onActivationToken(uint id, const QString &token);
    void onClosed(uint id, uint reason);

private:
    // Sends a call to the server and gives the first value of its reply; nothing, and the call
    // counted as failed, when the server gave no such reply.
    QCoro::Task<std::optional<QVariant>> firstAnswer(QDBusMessage call);
    void setRefused(bool refused);
    // A call got no answer: the server may have gone.
    void callFailed();

    QDBusConnection m_bus;
    QSet<uint> m_posted;
    bool m_refused = false;
};

} // namespace ripwell
