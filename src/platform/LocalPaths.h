#pragma once

#include <QString>
#include <QUrl>

namespace ripwell {

// The file-system path of a file URL in its standard form: "." and ".." resolved, repeated and
// trailing separators dropped ("/" stays "/"). "" for a URL that names no local file, so that
// another scheme's path is never taken for a file's.
QString localPath(const QUrl &url);

// Whether a path lies where removable and network volumes are mounted ("/Volumes/", "/media/",
// "/run/media/", "/mnt/", a desktop's network shares under "/run/user/<uid>/gvfs/"): a folder
// there is on a drive of its own, and missing when that drive is away.
bool isOnRemovableVolume(const QString &path);

} // namespace ripwell
