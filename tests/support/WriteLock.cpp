/*
 * Takes write access away by mode bits first and by the immutable flag only if a trial write still
 * gets through; undoing goes the other way round.
 */
#include "support/WriteLock.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::testsupport {

namespace {

bool isFolder(const QByteArray &path)
{
    struct stat info { };
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool setImmutable(const QByteArray &path, bool on)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the file's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool refusesWrites(const QByteArray &path)
{
    if (isFolder(path)) {
        // A folder is tried by creating an entry, removed again if that worked.
        const QByteArray probe = path + "/.probe-of-the-test";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
    // Opened without O_TRUNC, so a file that does accept writes keeps its contents.
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

} // namespace

bool lockAgainstWrites(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    ::chmod(name.constData(), isFolder(name) ? 0555 : 0444);
    if (refusesWrites(name))
        return true;
    // The result is ignored, since the trial after it decides.
    setImmutable(name, true);
    return refusesWrites(name);
}

void unlockForWrites(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The flag goes first, because chmod fails on an immutable file.
    setImmutable(name, false);
    ::chmod(name.constData(), isFolder(name) ? 0755 : 0644);
}

} // namespace ripwell::testsupport
