#include "platform/SetAside.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>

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

// Whether `bytes` begin as QLockFile writes a lock: the holder's process ID on the first line.
bool namesAHolder(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    bool ok = false;
    const qint64 pid = (end < 0 ? bytes : bytes.left(end)).toLongLong(&ok);
    return ok && pid > 0;
}

enum class LockFileState { missing, holderNamed, abandoned, held, other };

LockFileState lockFileState(const QByteArray &path)
{
    struct stat seen {};
    if (::lstat(path.constData(), &seen) != 0)
        return errno == ENOENT ? LockFileState::missing : LockFileState::other;
    if (!S_ISREG(seen.st_mode))
        return LockFileState::other;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LockFileState::missing : LockFileState::other;
    LockFileState state = LockFileState::other;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[64];
        ssize_t count = 0;
        do
            count = ::pread(fd, buffer, sizeof buffer, 0);
        while (count < 0 && errno == EINTR);
        if (count > 0 && namesAHolder(QByteArray(buffer, count))) {
            state = LockFileState::holderNamed;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A live QLockFile holds its file locked from the moment it made it.
            state = LockFileState::held;
        } else {
            struct stat now {};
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
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < 1000; ++n) {
        const QString name = asideName(path, n);
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return std::nullopt;
        // A file system that can't refuse to replace: look first.
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0)
            continue;
        if (::rename(from.constData(), to.constData()) == 0)
            return name;
        return std::nullopt;
    }
    return std::nullopt;
}

bool makeLockPathSafe(const QString &lockPath)
{
    const QByteArray path = QFile::encodeName(lockPath);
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

} // namespace ripwell
