/*
 * Joins, splits and judges library paths. childUrl and relativePath are inverses for a path inside
 * the folder, both with "" for the folder itself, and work on text alone. childUrl does not check
 * its relative part; isSafeRelativePath does that, component by component through isPlainFileName.
 * Only the folder and system tests consult the disk.
 */
#include "library/LibraryPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace ripwell {

QUrl childUrl(const QUrl &root, const QString &relative)
{
    if (relative.isEmpty())
        return fileUrl(localPath(root));
    // A root of "/" already ends in the separator: "Music" below it gives "/Music", not "//Music".
    const QString base = localPath(root);
    return fileUrl(base == QLatin1String("/") ? base + relative : base + QLatin1Char('/') + relative);
}

QString filePathIn(const QUrl &folder, const QString &name)
{
    return localPath(childUrl(folder, name));
}

bool isExistingFolder(const QUrl &folder)
{
    // stat follows links, and any failure, such as a denied search permission, counts as no
    // folder.
    struct stat st;
    return ::stat(encodedPath(localPath(folder)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<QString> relativePath(const QUrl &url, const QUrl &base)
{
    const QString path = localPath(url);
    const QString basePath = localPath(base);
    if (path.isEmpty() || basePath.isEmpty())
        return std::nullopt;
    if (path == basePath)
        return QString();
    // The closing slash keeps "/music2/a" from passing as inside "/music".
    const QString prefix = basePath.endsWith(QLatin1Char('/')) ? basePath : basePath + QLatin1Char('/');
    if (path.startsWith(prefix) && path.size() > prefix.size())
        return path.mid(prefix.size());
    return std::nullopt;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

bool isSafeRelativePath(const QString &relative)
{
    if (relative.isEmpty())
        return true;
    // The split keeps empty parts, so "/a", "a/" and "a//b" all fail on an empty component.
    const QStringList components = relative.split(QLatin1Char('/'));
    for (const QString &component : components)
        if (!isPlainFileName(component))
            return false;
    return true;
}

bool isSystemFolder(const QString &path)
{
    const QString canonical = canonicalPath(path);
    // Without a canonical path the cleaned text is judged, with links unresolved: "/usr/../etc"
    // becomes "/etc".
    const QString real = canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    if (real == QLatin1String("/"))
        return true;
    // Trees that hold only the system's own files, whatever lies below them.
    static const QStringList systemTrees{
        QStringLiteral("/bin"),  QStringLiteral("/boot"),  QStringLiteral("/dev"),   QStringLiteral("/etc"),
        QStringLiteral("/lib"),  QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/proc"), QStringLiteral("/sbin"),  QStringLiteral("/sys"),   QStringLiteral("/usr"),
    };
    // With the slash, "/lib/x" matches but "/library" does not.
    for (const QString &tree : systemTrees)
        if (real == tree || real.startsWith(tree + QLatin1Char('/')))
            return true;
    // Folders that are the system's themselves, though drives and shared data live below them.
    static const QStringList systemFolders{
        QStringLiteral("/home"), QStringLiteral("/media"), QStringLiteral("/mnt"),
        QStringLiteral("/opt"),  QStringLiteral("/run"),   QStringLiteral("/srv"),
        QStringLiteral("/tmp"),  QStringLiteral("/var"),   QStringLiteral("/root"),
    };
    // Exact match only: "/mnt" is refused, "/mnt/music" is not.
    return systemFolders.contains(real);
}

} // namespace ripwell
