// Planning a move: listing what moves (the whole folder or the library's own albums), the
// conflicts in the destination and the room it has.

#include "librarymove/LibraryMove.h"
#include "platform/LocalPaths.h"
#include "librarymove/MoveFiles.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryFolder.h"
#include "library/LibraryManifest.h"
#include "library/LibraryPaths.h"

#include <QSet>

#include <algorithm>
#include <fts.h>
#include <sys/statvfs.h>

namespace ripwell::LibraryMove {

using namespace detail;

namespace {

// Plain code-point order, not the language's collation: UTF-8 bytes sort that way.
bool codePointLess(const QString &a, const QString &b)
{
    return a.toUtf8() < b.toUtf8();
}

// An album path of the list names a folder to move only when it stays inside the library and
// no component on the way is a symbolic link: moving through a link would copy, and then delete,
// files that live elsewhere.
bool isListedAlbumSafe(const QString &root, const QString &album)
{
    if (!isSafeRelativePath(album))
        return false;
    if (album.isEmpty())
        return true;
    QString path = root;
    for (const QString &component : album.split(QLatin1Char('/'))) {
        path = joined(path, component);
        const auto st = lstatPath(path);
        if (st && S_ISLNK(st->st_mode))
            return false;
    }
    return true;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

class Planner {
public:
    Planner(const QString &root, const QString &destination, Control &control)
        : m_root(root), m_destinationTree(destination), m_control(control)
    {
    }

    // Plans one regular file whose lstat data is `st`. The path must lie below the root: the
    // relative path is taken by checking that, never by cutting characters blindly.
    void candidate(const QString &path, const QString &name, const struct stat &st)
    {
        m_control.check();
        if (!S_ISREG(st.st_mode) || isHousekeepingItem(parentPath(path), name))
            return;
        const auto relative = relativePath(fileUrl(path), fileUrl(m_root));
        if (!relative || relative->isEmpty() || !isSafeRelativePath(*relative))
            return;
        if (m_planned.contains(*relative))
            return;
        m_planned.insert(*relative);

        Entry entry;
        entry.relativePath = *relative;
        entry.size = st.st_size;
        entry.modified = modifiedTime(st);
        entry.changed = changeTime(st);
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        plan.entries.append(entry);
        plan.totalBytes += entry.size;

        // What the destination holds is looked at without following a link below the destination
        // folder: an item reached through one is not a file of the destination but, perhaps, the
        // original itself, and so is an item that is the original under another name.
        const auto there = m_destinationTree.item(entry.relativePath);
        bool conflict = false;
        switch (there.kind) {
        case FolderTree::Item::missing:
            plan.bytesToCopy += entry.size;
            break;
        case FolderTree::Item::present:
            conflict = !S_ISREG(there.st.st_mode) || there.st.st_size != entry.size || sameItem(there.st, st);
            break;
        case FolderTree::Item::throughLink:
        case FolderTree::Item::failed:
            conflict = true;
            break;
        }
        if (conflict) {
            plan.conflicts.append(entry.relativePath);
            if (reachesLibraryFile(joined(m_destinationTree.top(), entry.relativePath), m_root, entry))
                plan.libraryFileConflicts.append(entry.relativePath);
        }
    }

    void candidateAt(const QString &path, const QString &name)
    {
        m_control.check();
        if (const auto st = lstatPath(path))
            candidate(path, name, *st);
    }

    // Every regular file below `folder`, links not followed. The first unreadable item ends this
    // walk and is remembered; the plan fails with it once everything else was planned.
    void walk(const QString &folder)
    {
        QByteArray path = encoded(folder);
        char *roots[] = {path.data(), nullptr};
        FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_COMFOLLOW, nullptr);
        if (!fts)
            throw Failure(FailureCode::sourceMissing);
        struct Closer {
            FTS *fts;
            ~Closer() { ::fts_close(fts); }
        } closer{fts};
        while (FTSENT *item = ::fts_read(fts)) {
            switch (item->fts_info) {
            case FTS_F:
                candidate(decoded(item->fts_path), decoded(item->fts_name), *item->fts_statp);
                break;
            case FTS_DNR:
            case FTS_ERR:
            case FTS_NS: {
                // One of the program's own files is named by the folder it belongs to.
                const QString name = decoded(item->fts_name);
                const bool own = name == AlbumStatsFile::fileName() || name == LibraryManifest::fileName();
                m_firstError = own ? lastComponent(parentPath(decoded(item->fts_path))) : name;
                return;
            }
            default:
                m_control.check();
                break;
            }
        }
    }

    Plan plan;
    std::optional<QString> m_firstError;

private:
    QString m_root;
    FolderTree m_destinationTree;
    Control &m_control;
    QSet<QString> m_planned;
};

bool destinationHoldsItems(const QString &destination)
{
    const auto names = listNames(destination);
    if (!names)
        return false;
    return std::any_of(names->begin(), names->end(),
                       [&](const QString &name) { return !isHousekeepingItem(destination, name); });
}

std::optional<qint64> availableBytes(const QString &destination)
{
    struct statvfs fs { };
    if (::statvfs(encoded(destination).constData(), &fs) != 0)
        return std::nullopt;
    const qint64 bytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (bytes <= 0)
        return std::nullopt;
    return bytes;
}

} // namespace

Plan makePlan(const QUrl &source, const QUrl &destination, const std::optional<QStringList> &albums, Control &control)
{
    const QString root = localPath(source);
    const QString target = localPath(destination);
    if (root.isEmpty() || !statPath(root))
        throw Failure(FailureCode::sourceMissing);

    Planner planner(root, target, control);
    if (albums) {
        QStringList sorted = *albums;
        std::sort(sorted.begin(), sorted.end(), codePointLess);
        for (const QString &album : sorted) {
            // The list comes from a file: an entry that leaves the library or passes a link on
            // its way names nothing to move.
            if (!isListedAlbumSafe(root, album))
                continue;
            if (album.isEmpty()) {
                auto names = listNames(root);
                if (!names)
                    throw Failure(FailureCode::unreadable, lastComponent(root));
                std::sort(names->begin(), names->end(), codePointLess);
                for (const QString &name : *names) {
                    // The loose music files of an album kept in the library folder itself.
                    if (LibraryScanner::isAudioFileName(name) || name == QLatin1String("cover.jpg")
                        || name == AlbumStatsFile::fileName())
                        planner.candidateAt(joined(root, name), name);
                }
                continue;
            }
            const QString folder = joined(root, album);
            const auto st = lstatPath(folder);
            if (!st || !S_ISDIR(st->st_mode))
                continue;
            planner.walk(folder);
        }
        if (!planner.plan.entries.isEmpty())
            planner.candidateAt(joined(root, LibraryManifest::fileName()), LibraryManifest::fileName());
    } else {
        planner.walk(root);
    }
    if (planner.m_firstError)
        throw Failure(FailureCode::unreadable, *planner.m_firstError);

    Plan plan = std::move(planner.plan);
    plan.source = source;
    plan.destination = destination;
    plan.destinationHasItems = destinationHoldsItems(target);
    plan.availableBytes = availableBytes(target);
    return plan;
}

} // namespace ripwell::LibraryMove
