#pragma once

#include "platform/Alerts.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <future>
#include <memory>

class QLocalServer;

namespace ripwell {

// Keeps the program to one running instance per user: the first start holds a lock file and
// listens on a local socket beside it, in the user's runtime folder; a later start finds the lock
// taken, hands the running instance its activation token through the socket and ends. The lock
// names the process that holds it, so a lock or socket left behind by an instance that was killed
// is taken over instead of blocking the next start.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // How long a later start keeps trying to reach the running instance, which may still be
    // starting up between taking the lock and listening.
    static constexpr int reachTimeoutMilliseconds = 5000;

    // `name` names the lock and the socket; `folder` is where they live (empty: the runtime folder).
    explicit SingleInstance(QString name = QStringLiteral("ripwell"), QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // What taking the lock file found. Made on any thread, handed to claim().
    struct LockAttempt {
        enum class Outcome { taken, held, unguarded };
        Outcome outcome = Outcome::unguarded;
        std::unique_ptr<QLockFile> lock; // taken: the lock, held until the instance ends
        // held: who holds it, as the lock says; where the process it names is gone, or it names
        // none, the process the system lists as holding the file, or its helper lock, locked
        // (none when no process is listed)
        qint64 holderPid = 0;
        QString holderProgram;
        QString holderHost;
        QString heldPath; // the file the holder holds
    };

    // Takes the lock file of the instance that `name` and `folder` (as the constructor takes
    // them) describe, on a thread of its own, and returns at once. Taking it waits for the disk
    // (the lock is synced to it, and so is the helper lock that clears one a killed instance
    // left), so a start begins with this and does its own work meanwhile. Nothing is told to
    // anyone, and nothing but the lock file is touched, until claim() is handed the result.
    static std::future<LockAttempt> startLockAttempt(const QString &name = QStringLiteral("ripwell"),
                                                     const QString &folder = {});

    // True when this process is now the one instance (it listens from here on); false when another
    // live process holds the lock.
    bool claim();
    // The same with the lock taken by startLockAttempt (waits for it).
    bool claim(std::future<LockAttempt> attempt);

    // After a claim that failed: whether the lock's holder is this program on this computer, and
    // so an instance a later start can hand over to.
    bool isHeldByInstance() const;
    // After a claim that failed: why the program can't start, for the person who started it (the
    // holder is another program, is on another computer, or did not answer).
    Alert cantStartAlert() const;

    // Sends `token` to the running instance and waits until it has taken it; false when no
    // instance answered in time. Blocks: for a start that is about to end.
    bool activateRunning(const QByteArray &token) const;

    QString lockPath() const;
    QString socketPath() const;

    // The token a launcher gave this start to bring a window forward (XDG_ACTIVATION_TOKEN on
    // Wayland, DESKTOP_STARTUP_ID on X11); empty when there is none.
    static QByteArray activationTokenFromEnvironment();
    // Makes `token` the one the next window activation of this process presents to the desktop.
    static void adoptActivationToken(const QByteArray &token);

signals:
    // A later start asked to bring the program forward, with its activation token (may be empty).
    void activationRequested(const QByteArray &token);

private:
    void readRequest();
    // Clears the socket's path of what a killed instance or another program left there.
    void clearSocketPath() const;
    // The folder of the lock and the socket when none is given.
    static QString defaultFolder();
    // Takes the lock file at `path`: blocking, any thread.
    static LockAttempt attemptLock(const QString &folder, const QString &path);

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    // Who holds the lock, and which file of it, after a claim that failed.
    qint64 m_holderPid = 0;
    QString m_holderProgram;
    QString m_holderHost;
    QString m_heldPath;
};

} // namespace ripwell
