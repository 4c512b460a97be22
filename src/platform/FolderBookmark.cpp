#include "platform/FolderBookmark.h"

#include "platform/LocalPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace ripwell {

namespace {

// `path` below `folder` joined onto `base`.
QString rebase(const QString &path, const QString &folder, const QString &base)
{
    const QString rest = folder == QLatin1String("/") ? path.mid(1) : path.mid(folder.size() + 1);
    if (rest.isEmpty())
        return base;
    return QDir::cleanPath(base + u'/' + rest);
}

} // namespace

std::optional<FolderBookmark> FolderBookmark::make(const QString &folder, const MountTable &mounts)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return std::nullopt;
    FolderBookmark bookmark;
    bookmark.path = QDir::cleanPath(folder);
    // The file system is looked up through the real path, past any symbolic links.
    const QString canonical = canonicalPath(bookmark.path);
    const QString real = canonical.isEmpty() ? bookmark.path : canonical;
    if (const auto mount = mounts.mountHolding(real)) {
        if (const auto uuid = mounts.uuidOfDevice(mount->device)) {
            bookmark.uuid = *uuid;
            bookmark.innerPath = rebase(real, mount->mountPoint, mount->root);
        }
        if (mount->mountPoint != QLatin1String("/"))
            bookmark.volume = Volume{mount->mountPoint, mount->type, mount->source};
    }
    return bookmark;
}

QByteArray FolderBookmark::toData() const
{
    QJsonObject object{{QStringLiteral("path"), path}};
    if (uuid) {
        object.insert(QStringLiteral("uuid"), *uuid);
        object.insert(QStringLiteral("innerPath"), innerPath);
    }
    if (volume) {
        object.insert(QStringLiteral("mountPoint"), volume->mountPoint);
        object.insert(QStringLiteral("fileSystem"), volume->type);
        object.insert(QStringLiteral("source"), volume->source);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FolderBookmark> FolderBookmark::fromData(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    FolderBookmark bookmark;
    bookmark.path = object.value(QStringLiteral("path")).toString();
    if (bookmark.path.isEmpty() || !QDir::isAbsolutePath(bookmark.path))
        return std::nullopt;
    bookmark.path = QDir::cleanPath(bookmark.path);
    const QString uuid = object.value(QStringLiteral("uuid")).toString();
    const QString inner = object.value(QStringLiteral("innerPath")).toString();
    if (!uuid.isEmpty() && QDir::isAbsolutePath(inner)) {
        bookmark.uuid = uuid;
        bookmark.innerPath = QDir::cleanPath(inner);
    }
    // Bookmarks made before the volume was recorded have none of these keys.
    const QString mountPoint = object.value(QStringLiteral("mountPoint")).toString();
    if (QDir::isAbsolutePath(mountPoint)) {
        bookmark.volume = Volume{QDir::cleanPath(mountPoint), object.value(QStringLiteral("fileSystem")).toString(),
                                 object.value(QStringLiteral("source")).toString()};
    }
    return bookmark;
}

std::optional<FolderBookmark::Resolution> FolderBookmark::resolve(const MountTable &mounts) const
{
    // Without a UUID, or where this system lists no UUIDs at all, the path is all there is.
    if (!uuid || mounts.deviceOfUUID.isEmpty()) {
        if (!isVolumeAway(mounts) && isFolder(path))
            return Resolution{path, false};
        return std::nullopt;
    }
    const auto device = mounts.deviceOfUUID.constFind(*uuid);
    // The drive is not connected. An empty folder left at the old mount point is not the library.
    if (device == mounts.deviceOfUUID.cend())
        return std::nullopt;
    // The recorded path still leads there: nothing moved.
    const QString canonical = canonicalPath(path);
    for (auto it = mounts.mounts.crbegin(); it != mounts.mounts.crend(); ++it) {
        if (it->device != *device || !isAtOrBelow(innerPath, it->root))
            continue;
        const QString candidate = rebase(innerPath, it->root, it->mountPoint);
        const QString real = canonicalPath(candidate);
        if (real.isEmpty() || !isFolder(real))
            continue;
        if (!canonical.isEmpty() && canonical == real)
            return Resolution{path, false};
        return Resolution{candidate, true};
    }
    return std::nullopt;
}

bool FolderBookmark::isVolumeAway(const MountTable &mounts) const
{
    if (!volume)
        return false;
    // The last mount at that point is the one in sight.
    std::optional<MountTable::Mount> there;
    for (const MountTable::Mount &mount : mounts.mounts)
        if (mount.mountPoint == volume->mountPoint)
            there = mount;
    if (!there)
        return true;
    if (uuid && !mounts.deviceOfUUID.isEmpty())
        return there->device != mounts.deviceOfUUID.value(*uuid);
    if (there->type != volume->type)
        return true;
    // A drive's device name changes from one plugging-in to the next; a share's source names it.
    return !volume->source.startsWith(QLatin1String("/dev/")) && there->source != volume->source;
}

bool isOnSeparateVolume(const QString &folder, const QString &homePath)
{
    const QString path = QDir::cleanPath(folder);
    if (path.isEmpty())
        return false;
    if (isOnRemovableVolume(path))
        return true;
    // Compare the devices of the folder (or its nearest existing ancestor) and of the home folder.
    struct stat home { };
    if (::stat(encodedPath(homePath).constData(), &home) != 0)
        return false;
    QString probe = path;
    struct stat info { };
    while (::stat(encodedPath(probe).constData(), &info) != 0) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return false;
        probe = parent;
    }
    return info.st_dev != home.st_dev;
}

} // namespace ripwell
