/*
 * Turns what a file dialog shows back into the real path on disk when a name is not valid UTF-8.
 * Both ways out of the dialog go through carriedPath: accept() resolves and checks the selection
 * itself and keeps it in `chosen`, while chosenPath() falls back to the selected URL when accept()
 * stored nothing.
 */
#include "views/desktop/CarryingFileDialog.h"

#include "platform/LocalPaths.h"

#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace ripwell {

QString carriedPath(const QString &shown)
{
    if (!shown.startsWith(QLatin1Char('/')) || !shown.contains(QChar(QChar::ReplacementCharacter)))
        return shown;
    QString path;
    // Works from the root down, so each folder listed has already had its own name resolved.
    for (const QString &name : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString found = name;
        if (name.contains(QChar(QChar::ReplacementCharacter))) {
            int matches = 0;
            const QByteArray folder = encodedPath(path.isEmpty() ? QStringLiteral("/") : path);
            if (DIR *dir = ::opendir(folder.constData())) {
                while (const dirent *entry = ::readdir(dir)) {
                    const QByteArray bytes(entry->d_name);
                    // The name as the dialog's model decoded it, odd bytes as U+FFFD.
                    if (QString::fromUtf8(bytes) == name) {
                        found = decodedPath(bytes);
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            // Different bytes can show alike: names ending in 0xFE and 0xFF both end in U+FFFD,
            // giving two matches. Guessing could pick the wrong item, so the shown path goes back;
            // an unreadable folder gives zero matches and ends the same way.
            if (matches != 1)
                return shown;
        }
        path += QLatin1Char('/') + found;
    }
    return path;
}

CarryingFileDialog::CarryingFileDialog(QWidget *parent, const QString &caption, const QString &folder, Takes takes)
    : QFileDialog(parent, caption, folder), m_takes(takes)
{
}

void CarryingFileDialog::accept()
{
    QString path = selectedFiles().value(0);
    if (path.isEmpty())
        path = directory().absolutePath();
    path = carriedPath(QFileInfo(path).absoluteFilePath());
    // Asked of the name's very bytes, which a name that is not UTF-8 keeps only through encodedPath.
    struct stat seen { };
    if (::stat(encodedPath(path).constData(), &seen) == 0) {
        const bool isFolder = S_ISDIR(seen.st_mode);
        // For a file, isFolder is false: Takes::files gives false == false and accepts,
        // Takes::folders gives true == false and falls through.
        if (m_takes == Takes::both || (m_takes == Takes::folders) == isFolder) {
            chosen = path;
            // Skips QFileDialog::accept(), which would look the name up by its shown text.
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

QString CarryingFileDialog::chosenPath() const
{
    if (!chosen.isEmpty())
        return chosen;
    const QList<QUrl> urls = selectedUrls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return QString();
    return carriedPath(localPath(urls.constFirst()));
}

} // namespace ripwell
