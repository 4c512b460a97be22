#pragma once

// Small library trees for the move's tests: files with known content, and the whole tree of a
// folder read back as relative path → bytes.

#include "librarymove/LibraryMove.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movefixture {

inline void put(const QString &root, const QString &relative, const QByteArray &content)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    ripwell::testsupport::writeFileBytes(path, content);
}

// Content of a given size that differs with the seed.
inline QByteArray bytes(qint64 size, char seed = 'a')
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7 + i / 251) % 23);
    return data;
}

// Every regular file and link below `root`, hidden ones included: relative path → content
// (a link reads as "-> target").
inline QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        files.insert(relative, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                                                : ripwell::testsupport::readFileBytes(path));
    }
    return files;
}

// Every folder below `root`, relative.
inline QStringList folders(const QString &root)
{
    QStringList list;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        list.append(QDir(root).relativeFilePath(it.next()));
    list.sort();
    return list;
}

// Names of temporary files of the move anywhere below `root`.
inline QStringList temporaries(const QString &root)
{
    QStringList found;
    for (const QString &relative : tree(root).keys())
        if (ripwell::LibraryMove::isTemporaryName(QFileInfo(relative).fileName()))
            found.append(relative);
    return found;
}

namespace detail {
inline bool setImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

inline bool refusesWrites(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.probe-of-the-test"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}
} // namespace detail

// Makes a folder refuse changes: read-only permissions, and for a user whom permissions do not
// stop (root) the immutable flag. False when neither works here.
inline bool lockFolder(const QString &folder)
{
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    if (detail::refusesWrites(folder))
        return true;
    detail::setImmutable(folder, true);
    return detail::refusesWrites(folder);
}

inline void unlockFolder(const QString &folder)
{
    detail::setImmutable(folder, false);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

inline QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace movefixture
