#include "platform/OwnFolder.h"

#include "platform/LocalPaths.h"
#include "platform/SetAside.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

struct Levels {
    QString root;       // the user's or the system's, followed as the system does
    QStringList levels; // the program's own, outermost first
};

Levels splitPath(const QString &path, int levelsOutside)
{
    const QString clean = QDir::cleanPath(path);
    const QString caches = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    if (caches.size() > 1 && clean.startsWith(caches + u'/'))
        return {caches, clean.mid(caches.size() + 1).split(u'/', Qt::SkipEmptyParts)};
    const QStringList parts = clean.split(u'/');
    qsizetype own = std::clamp<qsizetype>(levelsOutside, 0, parts.size());
    // The empty part before the first slash of an absolute path is the root folder, never a level.
    if (own == parts.size() && parts.first().isEmpty())
        --own;
    Levels split;
    split.levels = parts.mid(parts.size() - own);
    split.root = parts.first(parts.size() - own).join(u'/');
    if (split.root.isEmpty())
        split.root = clean.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
    return split;
}

// The folder `name` inside `parent`, opened without following a link; -1 when it isn't there (and
// may not be made), or when something else stands there and may not be set aside.
int openLevel(int parent, const QString &name, const QString &path, OwnFolder::Mode mode)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return -1;
    const QByteArray bytes = encodedPath(name);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(parent, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info { };
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
                return fd;
            ::close(fd);
        } else if (errno == ENOENT) {
            if (mode == OwnFolder::Mode::existing)
                return -1;
            if (::mkdirat(parent, bytes.constData(), 0777) != 0 && errno != EEXIST)
                return -1;
            continue;
        } else if (errno != ELOOP && errno != ENOTDIR) {
            return -1;
        }
        // A link, a file or another user's folder where a folder of the program's own belongs: what
        // it holds or leads to is somebody else's.
        if (mode == OwnFolder::Mode::existing) {
            qWarning("Ripwell: %s is not a folder of this program's own; left alone.", qUtf8Printable(shownName(path)));
            return -1;
        }
        const std::optional<QString> aside = setAsideIn(parent, name);
        if (!aside) {
            qWarning("Ripwell: %s is not a folder of this program's own and can't be moved; left alone.",
                     qUtf8Printable(shownName(path)));
            return -1;
        }
        qWarning("Ripwell: %s was not a folder of this program's own; set aside as %s.",
                 qUtf8Printable(shownName(path)), qUtf8Printable(shownName(*aside)));
    }
    return -1;
}

} // namespace

OwnFolder::OwnFolder(const QString &path, Mode mode, int levelsOutside) : m_path(path)
{
    const Levels split = splitPath(path, levelsOutside);
    const QByteArray root = encodedPath(split.root);
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mode == Mode::create && makeFolders(split.root))
        fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString reached = split.root;
    for (const QString &level : split.levels) {
        if (fd < 0)
            return;
        reached += (reached.endsWith(u'/') ? QString() : QStringLiteral("/")) + level;
        const int next = openLevel(fd, level, reached, mode);
        ::close(fd);
        fd = next;
    }
    m_fd = fd;
}

OwnFolder::~OwnFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<OwnFolder::File> OwnFolder::files(NameRule isOwnName) const
{
    QList<File> found;
    if (m_fd < 0)
        return found;
    // A description of its own, so that listing never moves the position of m_fd.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return found;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return found;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = decodedPath(entry->d_name);
        if (!isOwnName(name))
            continue;
        struct stat info { };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            found.append(File{name, qint64(info.st_size)});
    }
    ::closedir(dir);
    return found;
}

bool OwnFolder::hasFile(const QString &name, qint64 *size) const
{
    struct stat info { };
    if (m_fd < 0 || name.contains(u'/')
        || ::fstatat(m_fd, encodedPath(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (size)
        *size = qint64(info.st_size);
    return true;
}

bool OwnFolder::removeFile(const QString &name, NameRule isOwnName) const
{
    if (m_fd < 0 || name.contains(u'/') || !isOwnName(name))
        return false;
    const QByteArray bytes = encodedPath(name);
    struct stat info { };
    if (::fstatat(m_fd, bytes.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    // Should a link or a folder take its place meanwhile, unlinkat removes a link itself and
    // refuses a folder: nothing it leads to is touched.
    return ::unlinkat(m_fd, bytes.constData(), 0) == 0 || errno == ENOENT;
}

bool OwnFolder::setPermissions(mode_t mode) const
{
    return m_fd >= 0 && ::fchmod(m_fd, mode) == 0;
}

} // namespace ripwell
