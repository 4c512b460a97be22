/*
 * Reads small files whole and replaces files so that a reader sees the old content or the new, not
 * a mixture. Reading goes through one open that admits regular files alone, with the size limit
 * checked before and after. Writing fills a temporary file beside the target and renames it into
 * place; a name test recognises such temporaries when one is left behind.
 */
#include "library/WholeFile.h"

#include "library/LibraryPaths.h"
#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"
#include "platform/SetAside.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

// On success the caller owns the descriptor. The attributes come from the open descriptor, not the
// path, so they describe the very file that will be read even if the name is replaced meanwhile.
int openRegularFileForReading(const QString &path, struct stat *st)
{
    // Without blocking, so that a FIFO of that name cannot stop the reader before it is refused.
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat own;
    struct stat &attributes = st ? *st : own;
    if (::fstat(fd, &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readWholeFile(const QString &path, qint64 maxSize)
{
    struct stat st;
    const int fd = openRegularFileForReading(path, &st);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (st.st_size <= maxSize) {
        // The size may change while it is read: a file that grew too large is refused too.
        result = readUpTo(fd, st.st_size, maxSize);
        if (result && result->size() > maxSize)
            result.reset();
    }
    ::close(fd);
    return result;
}

bool writeFileAtomically(const QString &path, const QByteArray &content, bool synced)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return false;
    // "/a/b.json" gives "/a", "/b.json" gives "/" and a bare "b.json" gives ".".
    const QString folder = slash > 0 ? path.left(slash) : slash == 0 ? QStringLiteral("/") : QStringLiteral(".");
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeFileAtomically(fd, name, content, synced);
    ::close(fd);
    return written;
}

bool writeFileAtomically(int folder, const QString &name, const QByteArray &content, bool synced)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    // A fresh name that did not exist before (O_EXCL never follows a link either), so nothing
    // else is ever opened for writing.
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken is worth another try; any other error ends the write at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = encodedPath(QLatin1Char('.') + name + QLatin1Char('.')
                                + QString::number(QRandomGenerator::global()->generate64(), 36));
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // Synced before the rename, or a crash could leave the final name on a file without its
    // content. A caller passing false takes over that wait, as LibraryStore::save does through
    // syncFileSystemOf.
    const bool written = writeAll(fd, content.constData(), content.size()) && (!synced || ::fsync(fd) == 0);
    const bool closed = ::close(fd) == 0;
    // Until the rename succeeds the previous file is untouched, so a failure only has the
    // temporary to remove.
    if (!written || !closed || ::renameat(folder, temporary.constData(), folder, encodedPath(name).constData()) != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return false;
    }
    return true;
}

bool keepAsideUnreadFile(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (isSystemFolder(slash > 0 ? path.left(slash) : QStringLiteral("/")))
        return false;
    struct stat st { };
    // A link, a folder or a missing file is left alone and still counts as success.
    if (::lstat(encodedPath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return setAside(path).has_value();
}

bool isTemporaryNameOf(const QString &name, bool (*isFinalName)(const QString &))
{
    // "." + the final name + "." + up to 13 digits of base 36, as writeFileAtomically makes them.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For ".a.jpg.1z" the last dot is at 6, the suffix has 2 digits and "a.jpg" is tested.
    // Thirteen base 36 digits hold any 64-bit number.
    if (!name.startsWith(QLatin1Char('.')) || dot < 2 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 13)
        return false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return isFinalName(name.mid(1, dot - 1));
}

// One call covers every file written unsynced on that file system; failure is silent.
void syncFileSystemOf(const QString &folder)
{
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

} // namespace ripwell
