#include "platform/SingleInstance.h"

#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"
#include "platform/SetAside.h"

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ripwell {

namespace {

const QByteArray kRequest = QByteArrayLiteral("activate ");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
// A request is one short line; anything longer is not from us.
constexpr qsizetype kMaxRequestBytes = 4096;

// Activation tokens are short printable texts; anything else is dropped rather than passed on.
QByteArray cleanToken(const QByteArray &token)
{
    for (const char c : token) {
        if (c <= ' ' || c > '~')
            return {};
    }
    return token;
}

// The name of the program process `pid` runs, as QLockFile writes it into its lock: the file name
// of its executable, or the kernel's short name of the process when that can't be read (another
// user's process). Empty when the process is gone.
QString programOf(qint64 pid)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    char target[4096];
    const ssize_t count = ::readlink((folder + "/exe").constData(), target, sizeof target);
    if (count > 0) {
        QByteArray path(target, count);
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        return decodedPath(path.mid(path.lastIndexOf('/') + 1));
    }
    const int fd = ::open((folder + "/comm").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char name[64];
    const ssize_t read = ::read(fd, name, sizeof name);
    ::close(fd);
    return read > 0 ? decodedPath(QByteArray(name, read).trimmed()) : QString();
}

// Whether process `pid` runs the program `program` (QLockFile's name of it; empty: any program).
bool processRuns(qint64 pid, const QString &program)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    const QString running = programOf(pid);
    // The kernel's short name is cut to 15 bytes.
    return program.isEmpty() || running.isEmpty() || running == program
        || (running.size() == 15 && program.startsWith(running));
}

// The process the system lists as holding a lock on the file at `path` (QLockFile takes both
// kinds, flock and POSIX); 0 when none is listed. A process waiting for the lock doesn't hold it.
qint64 processHoldingLockOn(const QString &path)
{
    struct stat info { };
    if (::lstat(encodedPath(path).constData(), &info) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:01:123456 0 EOF": the process, then the device's
    // numbers in hexadecimal and the inode.
    const QByteArray file = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' + QByteArray::number(info.st_ino);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->")
            continue;
        const qsizetype at = fields.indexOf(file);
        if (at < 1)
            continue;
        bool ok = false;
        const qint64 pid = fields[at - 1].toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
    return 0;
}

} // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = defaultFolder();
}

QString SingleInstance::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

SingleInstance::LockAttempt SingleInstance::attemptLock(const QString &folder, const QString &path)
{
    LockAttempt attempt;
    makeFolders(folder);
    // No other start of the program looks at the lock until this one has made its own or found
    // it held: the file another start has made and not yet locked is never taken for a crash's.
    const LockPathGuard guard(path);
    // QLockFile would wait for ever on a FIFO there, and take a link or a lock that names no
    // process for a lock held by a live instance.
    if (!makeLockPathSafe(path)) {
        qWarning("Ripwell: something that is no lock is at %s and can't be moved; running without the "
                 "single-instance lock.",
                 qPrintable(path));
        return attempt;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead holder makes a lock stale, never its age: a program may run for weeks.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Held by a live process, or not writable at all; in the latter case no one can hold it
        // and the program runs unguarded rather than not at all.
        if (lock->error() == QLockFile::LockFailedError) {
            lock->getLockInfo(&attempt.holderPid, &attempt.holderHost, &attempt.holderProgram);
            attempt.outcome = LockAttempt::Outcome::held;
            attempt.heldPath = path;
            const bool elsewhere = !attempt.holderHost.isEmpty() && attempt.holderHost != QSysInfo::machineHostName();
            if (elsewhere || processRuns(attempt.holderPid, attempt.holderProgram))
                return attempt;
            // The lock names no process yet, or one that is gone and was not cleared away: whoever
            // keeps it is the process holding the file locked, or the helper lock that guards a
            // stale lock's removal.
            attempt.holderPid = 0;
            attempt.holderProgram.clear();
            attempt.holderHost.clear();
            for (const QString &file : {path, path + QStringLiteral(".rmlock")}) {
                if (const qint64 pid = processHoldingLockOn(file)) {
                    attempt.holderPid = pid;
                    attempt.holderProgram = programOf(pid);
                    attempt.heldPath = file;
                    break;
                }
            }
            return attempt;
        }
        qWarning("Ripwell: the single-instance lock %s can't be written; running without it.", qPrintable(path));
        return attempt;
    }
    attempt.outcome = LockAttempt::Outcome::taken;
    attempt.lock = std::move(lock);
    return attempt;
}

std::future<SingleInstance::LockAttempt> SingleInstance::startLockAttempt(const QString &name, const QString &folder)
{
    // The same paths as an instance made with these arguments.
    const QString where = folder.isEmpty() ? defaultFolder() : folder;
    const QString path = QDir(where).filePath(name + QStringLiteral(".lock"));
    return std::async(std::launch::async, [where, path] { return attemptLock(where, path); });
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    std::promise<LockAttempt> now;
    now.set_value(attemptLock(m_folder, lockPath()));
    return claim(now.get_future());
}

bool SingleInstance::claim(std::future<LockAttempt> attempt)
{
    if (m_server)
        return true;
    LockAttempt result = attempt.get();
    switch (result.outcome) {
    case LockAttempt::Outcome::unguarded:
        return true;
    case LockAttempt::Outcome::held:
        m_holderPid = result.holderPid;
        m_holderHost = result.holderHost;
        m_holderProgram = result.holderProgram;
        m_heldPath = result.heldPath;
        return false;
    case LockAttempt::Outcome::taken:
        break;
    }
    m_lock = std::move(result.lock);
    clearSocketPath();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        qWarning("Ripwell: can't listen on %s: %s", qPrintable(socketPath()), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
    return true;
}

void SingleInstance::clearSocketPath() const
{
    // The lock is ours, so a socket still there was left by an instance that was killed; so was
    // an empty file. Anything else (a folder, a FIFO, a file with something in it) is set aside,
    // never deleted, and the path is free for the socket.
    const QByteArray path = encodedPath(socketPath());
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISSOCK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_size == 0)) {
        ::unlink(path.constData());
        return;
    }
    if (!setAside(socketPath()))
        qWarning("Ripwell: something that is no socket is at %s and can't be moved.", qPrintable(socketPath()));
}

bool SingleInstance::isHeldByInstance() const
{
    // QLockFile writes the file name of the holder's program and the host it runs on.
    const QString ourProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const bool here = m_holderHost.isEmpty() || m_holderHost == QSysInfo::machineHostName();
    // A lock held by no process the system lists can't be handed over to.
    return m_holderPid > 0 && here && (m_holderProgram.isEmpty() || m_holderProgram == ourProgram);
}

Alert SingleInstance::cantStartAlert() const
{
    Alert alert;
    alert.buttons = {okButtonTitle()};
    const QString here = QSysInfo::machineHostName();
    if (m_holderPid > 0 && !m_holderHost.isEmpty() && m_holderHost != here) {
        alert.title = RipwellText::tr("Ripwell Is Open on Another Computer");
        alert.message = RipwellText::tr("“%1” says that Ripwell is open on the computer “%2”. Quit it there and "
                                        "open Ripwell again. If it isn’t open there, remove that file and open "
                                        "Ripwell again.")
                            .arg(lockPath(), m_holderHost);
    } else if (m_holderPid > 0 && !isHeldByInstance()) {
        alert.title = RipwellText::tr("Ripwell Can’t Open");
        alert.message = RipwellText::tr("Another program, “%1” (process %2), holds “%3”, the file that keeps "
                                        "Ripwell to one window. Quit that program, then open Ripwell again.")
                            .arg(m_holderProgram)
                            .arg(m_holderPid)
                            .arg(m_heldPath.isEmpty() ? lockPath() : m_heldPath);
    } else if (m_holderPid <= 0) {
        alert.title = RipwellText::tr("Ripwell Can’t Open");
        alert.message = RipwellText::tr("Another program holds “%1”, the file that keeps Ripwell to one window. "
                                        "Quit that program, then open Ripwell again.")
                            .arg(m_heldPath.isEmpty() ? lockPath() : m_heldPath);
    } else {
        alert.title = RipwellText::tr("Ripwell Is Already Open");
        alert.message = RipwellText::tr("Ripwell is already open but didn’t respond. Quit it, or end it in the "
                                        "system monitor, then open Ripwell again.");
    }
    return alert;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequestBytes).trimmed();
            if (!line.startsWith(kRequest.trimmed())) {
                socket->abort();
                return;
            }
            const QByteArray token = cleanToken(line.mid(kRequest.size()));
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit activationRequested(token);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The request may have arrived with the connection.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

bool SingleInstance::activateRunning(const QByteArray &token) const
{
    const QDeadlineTimer deadline(reachTimeoutMilliseconds);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kRequest + cleanToken(token) + '\n');
            if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1))))
                return false;
            QByteArray answer;
            while (!answer.contains('\n')
                   && socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
                answer += socket.readAll();
            return answer == kAnswer;
        }
        // The running instance may hold the lock and not listen yet.
        QThread::msleep(50);
    }
    return false;
}

QByteArray SingleInstance::activationTokenFromEnvironment()
{
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qgetenv("DESKTOP_STARTUP_ID");
    return cleanToken(token);
}

void SingleInstance::adoptActivationToken(const QByteArray &token)
{
    if (token.isEmpty())
        return;
    // Qt's Wayland window presents this variable's token on its next activation; the X11 launch
    // feedback reads the startup id.
    qputenv("XDG_ACTIVATION_TOKEN", token);
    qputenv("DESKTOP_STARTUP_ID", token);
}

} // namespace ripwell
