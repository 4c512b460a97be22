#include "platform/SetAside.h"

#include "platform/LocalPaths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QDeadlineTimer>
#include <QList>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

QString asideName(const QString &path, int n)
{
    return n == 0 ? path + QStringLiteral(".corrupt") : path + QStringLiteral(".corrupt.%1").arg(n);
}

// A lock is a few short lines; a file any larger is someone's data.
constexpr ssize_t kMaxLockBytes = 1024;

bool isDecimal(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool consistsOf(const QByteArray &text, const char *allowed)
{
    for (const char c : text) {
        if (!std::strchr(allowed, c) || c == '\0')
            return false;
    }
    return true;
}

// Whether `bytes` are exactly what QLockFile writes into a lock: the holder's process ID, the
// name of its program, its host name, the machine's ID and the boot's ID, each on a line of its
// own. Anything else, also text that merely begins with a number, is not a lock.
bool isLockOfQtForm(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    if (lines.size() != 5)
        return false;
    if (!isDecimal(lines[0]) || lines[0].toLongLong() <= 0)
        return false;
    // A program's file name (no folder) and a host name: short printable UTF-8 text.
    const auto isName = [](const QByteArray &name, bool spaces) {
        if (name.size() > 255 || !QByteArrayView(name).isValidUtf8())
            return false;
        for (const char c : name) {
            if (uchar(c) < 0x20 || c == 0x7f || c == '/' || (c == ' ' && !spaces))
                return false;
        }
        return true;
    };
    if (!isName(lines[1], true) || !isName(lines[2], false))
        return false;
    // The IDs are hexadecimal (the boot's a UUID), or empty where the system has none.
    static const char idCharacters[] = "0123456789abcdefABCDEF-";
    return lines[3].size() <= 64 && consistsOf(lines[3], idCharacters) && lines[4].size() <= 64
        && consistsOf(lines[4], idCharacters);
}

// How many of a lock's helper locks are looked at, the lock itself counted.
constexpr int kLockHelperDepth = 4;

enum class LockFileState { missing, holderNamed, abandoned, held, other };

LockFileState lockFileState(const QByteArray &path)
{
    struct stat seen { };
    if (::lstat(path.constData(), &seen) != 0)
        return errno == ENOENT ? LockFileState::missing : LockFileState::other;
    if (!S_ISREG(seen.st_mode))
        return LockFileState::other;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LockFileState::missing : LockFileState::other;
    LockFileState state = LockFileState::other;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[kMaxLockBytes + 1];
        ssize_t count = 0;
        do
            count = ::pread(fd, buffer, sizeof buffer, 0);
        while (count < 0 && errno == EINTR);
        if (count > 0 && count <= kMaxLockBytes && isLockOfQtForm(QByteArray(buffer, count))) {
            state = LockFileState::holderNamed;
        } else if (count != 0) {
            // Bytes that are no lock (someone's text, anything at all), or that can't be read.
            state = LockFileState::other;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A live QLockFile holds its file locked from the moment it made it.
            state = LockFileState::held;
        } else {
            struct stat now { };
            // Still the same file, and still naming nobody.
            const bool same = ::lstat(path.constData(), &now) == 0 && now.st_dev == info.st_dev
                && now.st_ino == info.st_ino && now.st_size == info.st_size;
            state = same ? LockFileState::abandoned : LockFileState::other;
            if (same && ::unlink(path.constData()) == 0)
                state = LockFileState::missing;
        }
    }
    ::close(fd);
    return state;
}

} // namespace

std::optional<QString> setAside(const QString &path)
{
    return setAsideIn(AT_FDCWD, path);
}

std::optional<QString> setAsideIn(int folder, const QString &name)
{
    const QByteArray from = encodedPath(name);
    for (int n = 0; n < 1000; ++n) {
        const QString aside = asideName(name, n);
        const QByteArray to = encodedPath(aside);
        if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return std::nullopt;
        // A file system that can't refuse to replace: look first.
        struct stat info { };
        if (::fstatat(folder, to.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::renameat(folder, from.constData(), folder, to.constData()) == 0)
            return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Makes one path of a lock safe: false when something that is no lock stays there.
bool makeOnePathSafe(const QString &lockPath)
{
    const QByteArray path = encodedPath(lockPath);
    switch (lockFileState(path)) {
    case LockFileState::missing:
    case LockFileState::holderNamed:
    case LockFileState::held:
        return true;
    case LockFileState::abandoned:
        return false;
    case LockFileState::other:
        break;
    }
    if (!setAside(lockPath))
        return false;
    // Whatever came meanwhile is judged again; the next odd thing stays.
    const LockFileState after = lockFileState(path);
    return after != LockFileState::other && after != LockFileState::abandoned;
}

} // namespace

LockPathGuard::LockPathGuard(const QString &lockPath, int waitMilliseconds)
{
    const QByteArray path = encodedPath(lockPath + QStringLiteral(".guard"));
    // Never through a link, never blocked by a FIFO, never truncated: whatever file is there
    // (even someone's data) only lends its lock and keeps its bytes.
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // Another start holds it for the few milliseconds its lock takes to make.
    const QDeadlineTimer deadline(waitMilliseconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            qWarning("Ripwell: %s stays held; going on without it.", path.constData());
            ::close(fd);
            return;
        }
        QThread::msleep(2);
    }
    m_fd = fd;
}

LockPathGuard::~LockPathGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool makeLockPathSafe(const QString &lockPath)
{
    // Before QLockFile removes a lock it takes for stale, it takes "<lock>.rmlock", a lock of the
    // same kind, which it reads in turn and, when that one looks stale too, guards by
    // "<lock>.rmlock.rmlock": each is opened as the lock is, so each is made safe the same way.
    QString path = lockPath;
    for (int depth = 0; depth < kLockHelperDepth; ++depth) {
        if (!makeOnePathSafe(path))
            return false;
        path += QStringLiteral(".rmlock");
        struct stat info { };
        if (::lstat(encodedPath(path).constData(), &info) != 0 && errno == ENOENT)
            return true;
    }
    return true;
}

} // namespace ripwell
