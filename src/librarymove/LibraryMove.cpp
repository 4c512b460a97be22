// The move's stop flag, its failures and their sentences, the names of housekeeping and temporary
// items, and the checks of a destination folder before anything is planned.

#include "librarymove/LibraryMove.h"

#include "librarymove/MoveFiles.h"

#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"
#include "library/LibraryPaths.h"
#include "platform/OwnNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <fts.h>
#include <unistd.h>

namespace ripwell::LibraryMove {

using namespace detail;

// Nothing sets the flag back to false, so a stopped Control stays stopped and another move needs a
// new one. Calling this twice changes nothing.
void Control::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
}

bool Control::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

// The copy loop calls this before each block of 1 MiB, so a stop takes effect between blocks and
// the Failure unwinds into the rollback in perform(). isCancelled() has released the lock before
// the throw. The mutex is not recursive, so this must not be called with m_lock held.
void Control::check() const
{
    if (isCancelled())
        throw Failure(FailureCode::cancelled);
}

namespace {

// Gives the sentences below the translation context "LibraryMove". Renaming that context would
// detach them from their existing translations.
struct LibraryMoveText {
    Q_DECLARE_TR_FUNCTIONS(LibraryMove)
};

} // namespace

// Builds the sentence for a code; `reason` appears only in the cases with a %2. The switch has no
// default, so the compiler can warn when a new code has no sentence.
static QString composeMessage(FailureCode code, const QString &name, const QString &reason)
{
    switch (code) {
    case FailureCode::unreadable:
        return LibraryMoveText::tr("“%1” couldn’t be read.").arg(shown(name));
    case FailureCode::conflict:
        return LibraryMoveText::tr(
                   "A different file named “%1” is already in that folder. Nothing is ever overwritten, "
                   "so choose another folder or remove that file.")
            .arg(shown(name));
    case FailureCode::libraryFileThroughLink:
        return LibraryMoveText::tr(
                   "The file at “%1” in that folder is your library’s own file, reached through a link. "
                   "Choose another folder.")
            .arg(shown(name));
    case FailureCode::copyFailed:
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a file named "50%2.flac" would have the reason put inside its name.
        return LibraryMoveText::tr("“%1” couldn’t be copied: %2").arg(shown(name), reason);
    case FailureCode::folderNotSaved:
        return LibraryMoveText::tr("The folder “%1” couldn’t be saved to the drive: %2").arg(shown(name), reason);
    case FailureCode::changedDuringMove:
        return LibraryMoveText::tr("“%1” changed during the move, so its copy can’t be trusted.").arg(shown(name));
    case FailureCode::checksumMismatch:
        return LibraryMoveText::tr(
                   "The copy of “%1” doesn’t match the original. The drive or network may be having trouble.")
            .arg(shown(name));
    case FailureCode::verifyFailed:
        return LibraryMoveText::tr("The copy of “%1” couldn’t be checked: %2").arg(shown(name), reason);
    case FailureCode::cancelled:
        return LibraryMoveText::tr("The move was cancelled.");
    case FailureCode::sameFolder:
        return LibraryMoveText::tr("That’s the folder your library is already in.");
    case FailureCode::insideLibrary:
        return LibraryMoveText::tr("That folder is inside your library. Choose a folder outside it.");
    case FailureCode::containsLibrary:
        return LibraryMoveText::tr(
            "Your library is inside that folder. Choose a different folder, or a new folder within it.");
    case FailureCode::notAFolder:
        return LibraryMoveText::tr("That isn’t a folder. Choose a folder to move your library to.");
    case FailureCode::notWritable:
        return LibraryMoveText::tr(
            "This computer can’t write to that folder. Check that the drive is connected and that you "
            "have permission to change it.");
    case FailureCode::protectedLibraryFolder:
        return LibraryMoveText::tr(
            "Your library is a system folder or a whole drive, which also holds other things, so it "
            "can’t be moved as a whole. Move your albums in your file manager, then choose their new "
            "folder in Settings.");
    case FailureCode::sourceMissing:
        return LibraryMoveText::tr("Your library’s current folder isn’t available. Connect its drive, then try again.");
    case FailureCode::noAlbumList:
        return LibraryMoveText::tr(
            "The list of your library’s albums couldn’t be read, so there’s no telling which music to "
            "move. Open the Library and wait for it to finish checking, then try again.");
    case FailureCode::protectedDestination:
        return LibraryMoveText::tr(
            "That folder is a system folder or a whole drive, which also holds other things. Choose a "
            "new folder within it for your library.");
    }
    // Reached only by a value outside the enumeration, since each listed code returns above.
    return {};
}

// The base class is initialised before the members, so composeMessage reads `name` and `reason`
// while they are still whole; only then are they moved.
Failure::Failure(Code code, QString name, QString reason)
    : CodedError(code, composeMessage(code, name, reason)), m_name(std::move(name)), m_reason(std::move(reason))
{
}

QString Failure::message() const
{
    return composeMessage(code(), m_name, m_reason);
}

// Users don't know the library's own statistics and manifest files, so a failure on one names the
// folder holding it: "Artist/Album/" plus that file name becomes "Artist/Album". At the top of the
// library the folder part is empty, and the library folder's own name is used. Code and reason
// stay the same.
Failure detail::inUserTerms(const Failure &failure, const QString &libraryRoot)
{
    const auto [folder, name] = splitLast(failure.name());
    if (name != AlbumStatsFile::fileName() && name != LibraryManifest::fileName())
        return failure;
    return Failure(failure.code(), folder.isEmpty() ? splitLast(libraryRoot).second : folder, failure.reason());
}

// ---- names ----

static const QString temporaryPrefix = QStringLiteral(".ripwell-");

bool isTemporaryName(const QString &name)
{
    return isUpperUuidName(name, temporaryPrefix);
}

// Judges the name alone. Code that deletes leftovers goes through isHousekeepingItemAt instead,
// because a user's file or folder may bear such a name.
bool isHousekeepingName(const QString &name)
{
    return name == QLatin1String(".DS_Store") || name == QLatin1String(".localized")
        || name.startsWith(QLatin1String("._")) || isTemporaryName(name);
}

// QUuid writes lower-case digits, while isTemporaryName accepts upper case only. Without toUpper()
// the leftovers of an interrupted move would not be recognised and cleaned up.
QString makeTemporaryName()
{
    return temporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- destination check ----

static bool isFolder(const QString &path)
{
    const auto st = statPath(path);
    return st && S_ISDIR(st->st_mode);
}

// Links resolved, "." and ".." taken out.
static QString resolved(const QString &path)
{
    const QString canonical = canonicalPath(path);
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Compares paths as text, so the caller must pass a path that has been through resolved(). The
// user folders are resolved here too: a Music folder that is a link to another drive is then
// matched at its real place.
bool isProtectedLibraryFolder(const QString &resolvedPath)
{
    static const QStandardPaths::StandardLocation userFolders[] = {
        QStandardPaths::HomeLocation,      QStandardPaths::MusicLocation,    QStandardPaths::DesktopLocation,
        QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation, QStandardPaths::MoviesLocation,
        QStandardPaths::PicturesLocation,
    };
    for (const auto location : userFolders)
        for (const QString &folder : QStandardPaths::standardLocations(location))
            if (!folder.isEmpty() && resolved(folder) == resolvedPath)
                return true;
    if (isSystemFolder(resolvedPath))
        return true;
    // A mount point: its device differs from its parent's.
    const auto self = statPath(resolvedPath);
    const auto parent = statPath(parentPath(resolvedPath));
    // The second test catches "/", which is its own parent and so shares its inode.
    if (self && parent && (self->st_dev != parent->st_dev || self->st_ino == parent->st_ino))
        return true;
    return false;
}

// Inode numbers are unique only within one device, so both must match. An item that can't be
// examined equals nothing.
bool isSameItem(const QString &a, const QString &b)
{
    const auto first = statPath(a);
    const auto second = statPath(b);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

// Climbs from `inner` to "/", comparing each parent with `outer`: for /a/b/c in /a it tries /a/b,
// then /a, and matches. The climb starts at the parent, so a folder is not inside itself. Parents
// are taken from the path's text, which is why checkDestination passes resolved paths.
bool isInside(const QString &inner, const QString &outer)
{
    const auto target = statPath(outer);
    if (!target)
        return false;
    QString folder = QDir::cleanPath(inner);
    while (folder != QLatin1String("/")) {
        folder = parentPath(folder);
        const auto st = statPath(folder);
        if (st && st->st_dev == target->st_dev && st->st_ino == target->st_ino)
            return true;
    }
    return false;
}

// If /music/Albums is also mounted at /mnt/x, climbing from /mnt/x/new never meets /music. So the
// identities of `inner` and its ancestors are collected first, then looked for among the folders
// below `outer`.
bool isMountedFromInside(const QString &inner, const QString &outer)
{
    QSet<std::pair<dev_t, ino_t>> above;
    for (QString folder = QDir::cleanPath(inner);; folder = parentPath(folder)) {
        if (const auto st = statPath(folder))
            above.insert({st->st_dev, st->st_ino});
        if (folder == QLatin1String("/"))
            break;
    }
    QByteArray path = encoded(outer);
    char *roots[] = {path.data(), nullptr};
    // Links inside the tree are not followed, only `outer` itself if it is one. FTS_NOCHDIR
    // matters because the working directory belongs to the whole process, other threads included.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_COMFOLLOW, nullptr);
    if (!fts)
        return false;
    bool found = false;
    while (FTSENT *item = ::fts_read(fts)) {
        // FTS_D is the visit before a folder's contents, so each folder is tested once. Level 0 is
        // `outer` itself, which isInside already covers.
        if (item->fts_info != FTS_D || item->fts_level == 0)
            continue;
        if (above.contains({item->fts_statp->st_dev, item->fts_statp->st_ino})) {
            found = true;
            break;
        }
    }
    ::fts_close(fts);
    return found;
}

// Really creates a file, since permission bits don't reveal a read-only mount. O_EXCL keeps it
// from touching an existing item, and the temporary name lets a later move recognise a probe left
// by a crash.
static bool probeWrite(const QString &folder)
{
    const QString probe = joined(folder, makeTemporaryName());
    const int fd = ::open(encoded(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    removeFile(probe);
    return true;
}

// The order decides which reason the user sees. The same-folder test precedes isInside, which
// doesn't count equal folders. With the library in /home/u/Music/Lib, choosing /home/u reports
// that it contains the library, not that it is protected.
std::optional<Failure> checkDestination(const QUrl &destination, const QUrl &library)
{
    const QString libraryPath = localPath(library);
    const QString destinationPath = localPath(destination);
    if (libraryPath.isEmpty() || !isFolder(libraryPath))
        return Failure(FailureCode::sourceMissing);
    if (destinationPath.isEmpty() || !isFolder(destinationPath))
        return Failure(FailureCode::notAFolder);
    const QString source = resolved(libraryPath);
    const QString target = resolved(destinationPath);
    if (isProtectedLibraryFolder(source))
        return Failure(FailureCode::protectedLibraryFolder);
    // Letter case counts only where the file system ignores it; on ext4 "Lib" and "lib" are two
    // folders, which the identity test tells apart anyway.
    const bool sameByName = source == target
        || (isCaseInsensitiveFileSystem(source) && isCaseInsensitiveFileSystem(target)
            && source.toLower() == target.toLower());
    if (sameByName || isSameItem(source, target))
        return Failure(FailureCode::sameFolder);
    if (isInside(target, source) || isMountedFromInside(target, source))
        return Failure(FailureCode::insideLibrary);
    if (isInside(source, target))
        return Failure(FailureCode::containsLibrary);
    // The library would become that folder, and the next move would refuse it as a whole.
    if (isProtectedLibraryFolder(target))
        return Failure(FailureCode::protectedDestination);
    // Comes last because it writes to the folder: a destination refused for another reason is left
    // untouched.
    if (!probeWrite(target))
        return Failure(FailureCode::notWritable);
    return std::nullopt;
}

} // namespace ripwell::LibraryMove
