#include "support/LockObstacles.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace ripwell::testsupport {

void addLockObstacleRows()
{
    QTest::addColumn<int>("obstacle");
    QTest::newRow("FIFO") << int(LockObstacle::fifo);
    QTest::newRow("dangling link") << int(LockObstacle::danglingLink);
    QTest::newRow("link to a file") << int(LockObstacle::linkToFile);
    QTest::newRow("empty file") << int(LockObstacle::emptyFile);
    QTest::newRow("folder") << int(LockObstacle::folder);
}

bool placeLockObstacle(LockObstacle obstacle, const QString &path, const QString &target, const QByteArray &targetBytes)
{
    switch (obstacle) {
    case LockObstacle::fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case LockObstacle::danglingLink:
        return QFile::link(target, path);
    case LockObstacle::linkToFile:
        writeFileBytes(target, targetBytes);
        return QFile::link(target, path);
    case LockObstacle::emptyFile:
        writeFileBytes(path, QByteArray());
        return QFile::exists(path);
    case LockObstacle::folder:
        return QDir().mkpath(path + QStringLiteral("/inside"));
    }
    return false;
}

mode_t fileTypeAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

mode_t fileTypeOf(LockObstacle obstacle)
{
    switch (obstacle) {
    case LockObstacle::fifo:
        return S_IFIFO;
    case LockObstacle::danglingLink:
    case LockObstacle::linkToFile:
        return S_IFLNK;
    case LockObstacle::emptyFile:
        return S_IFREG;
    case LockObstacle::folder:
        return S_IFDIR;
    }
    return 0;
}

} // namespace ripwell::testsupport
