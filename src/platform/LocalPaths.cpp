#include "platform/LocalPaths.h"

#include <QDir>
#include <QRegularExpression>

namespace ripwell {

QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return QDir::cleanPath(url.toLocalFile());
}

bool isOnRemovableVolume(const QString &path)
{
    static const char *const prefixes[] = {"/Volumes/", "/media/", "/run/media/", "/mnt/"};
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    // The desktop mounts network shares below the user's runtime folder: /run/user/<uid>/gvfs/.
    static const QRegularExpression gvfs(QStringLiteral("^/run/user/[0-9]+/gvfs/."));
    return gvfs.match(path).hasMatch();
}

} // namespace ripwell
