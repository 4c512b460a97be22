#include "library/LibraryPaths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace ripwell {

QString filePath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QUrl childUrl(const QUrl &root, const QString &relative)
{
    if (relative.isEmpty())
        return QUrl::fromLocalFile(filePath(root));
    const QString base = filePath(root);
    return QUrl::fromLocalFile(base == QLatin1String("/") ? base + relative : base + QLatin1Char('/') + relative);
}

std::optional<QString> relativePath(const QUrl &url, const QUrl &base)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString basePath = QDir::cleanPath(base.toLocalFile());
    if (path.isEmpty() || basePath.isEmpty())
        return std::nullopt;
    if (path == basePath)
        return QString();
    const QString prefix = basePath.endsWith(QLatin1Char('/')) ? basePath : basePath + QLatin1Char('/');
    if (path.startsWith(prefix) && path.size() > prefix.size())
        return path.mid(prefix.size());
    return std::nullopt;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(u'\0'));
}

bool isSafeRelativePath(const QString &relative)
{
    if (relative.isEmpty())
        return true;
    const QStringList components = relative.split(QLatin1Char('/'));
    for (const QString &component : components)
        if (!isPlainFileName(component))
            return false;
    return true;
}

bool isSafeLibraryPath(const QUrl &root, const QString &relative)
{
    if (!isSafeRelativePath(relative))
        return false;
    if (relative.isEmpty())
        return true;
    QString path = filePath(root);
    for (const QString &component : relative.split(QLatin1Char('/'))) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += component;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return true; // nothing below a missing component can be a link
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

} // namespace ripwell
