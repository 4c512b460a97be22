// Removing the originals once their copies are proved, each only while it is still as planned,
// and then the folders left empty.

#include "librarymove/LibraryMove.h"

#include "librarymove/MoveFiles.h"

#include "engine/FileHandle.h"

#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace ripwell::LibraryMove {

using namespace detail;

namespace {

// Whether two open files hold the same bytes.
bool sameContent(int a, int b)
{
    const Control never;
    try {
        return hashOpenFile(a, never, false) == hashOpenFile(b, never, true);
    } catch (...) {
        return false;
    }
}

// Deleting is the one step that cannot be undone, so an original goes only while it is the very
// file that was planned and its copy is still the very file the verification proved: the same
// item, size and dates, so neither another file put under its name nor one rewritten in place
// stands for it. Both are looked at right before the deletion, through folders opened without
// following links, so a copy folder swapped for a link back to the library proves nothing.
bool removeIfMoved(FolderTree &library, FolderTree &destination, const Entry &entry, const CopyIdentity *proved)
{
    if (!proved)
        return false;
    const auto original = library.item(entry.relativePath);
    if (original.kind != FolderTree::Item::present || !S_ISREG(original.st.st_mode) || original.st.st_size != entry.size
        || entry.modified == distantPast() || modifiedTime(original.st) != entry.modified
        || quint64(original.st.st_dev) != entry.device || quint64(original.st.st_ino) != entry.inode)
        return false;
    // The library's folder stays open from here to the deletion.
    const int libraryFolder = original.folder;

    const auto copy = destination.item(entry.relativePath);
    if (copy.kind != FolderTree::Item::present || !S_ISREG(copy.st.st_mode) || copy.st.st_size != entry.size
        || sameItem(copy.st, original.st) || identityOf(copy.st) != *proved)
        return false;

    // A change time that moved means something touched the original since it was planned: a
    // hard link of it deleted under its other name does, and so may an edit that put back size
    // and date. Only the content can tell these apart.
    if (changeTime(original.st) != entry.changed) {
        const int mine = ::openat(libraryFolder, original.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (mine < 0)
            return false;
        const FileHandle mineHandle(mine, entry.relativePath);
        const int theirs = ::openat(copy.folder, copy.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (theirs < 0)
            return false;
        const FileHandle theirsHandle(theirs, entry.relativePath);
        struct stat a {
        }, b{};
        if (::fstat(mine, &a) != 0 || ::fstat(theirs, &b) != 0 || !sameItem(a, original.st) || !sameItem(b, copy.st)
            || !sameContent(mine, theirs))
            return false;
    }
    struct stat now {
    }, copyNow{};
    if (::fstatat(libraryFolder, original.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !sameItem(now, original.st))
        return false;
    if (::fstatat(copy.folder, copy.name.constData(), &copyNow, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(copyNow.st_mode)
        || identityOf(copyNow) != *proved)
        return false;
    return ::unlinkat(libraryFolder, original.name.constData(), 0) == 0;
}

} // namespace

Removal removeOriginals(const Plan &plan, const Receipt &receipt, const ProgressAction &progress)
{
    const QString root = localPath(plan.source);
    FolderTree library(root);
    FolderTree destination(localPath(plan.destination));
    const int filesTotal = int(plan.entries.size());

    Removal removal;
    QSet<QString> folders;
    Reporter reporter(progress, Phase::removing, 0, filesTotal);
    for (int i = 0; i < filesTotal; ++i) {
        const Entry &entry = plan.entries.at(i);
        const auto proved = receipt.verifiedCopies.constFind(entry.relativePath);
        if (!removeIfMoved(library, destination, entry,
                           proved == receipt.verifiedCopies.constEnd() ? nullptr : &*proved)) {
            removal.kept.append(entry.relativePath);
            continue;
        }
        removal.removed += 1;
        for (QString folder = splitLast(entry.relativePath).first; !folder.isEmpty(); folder = splitLast(folder).first)
            folders.insert(folder);
        reporter.throttled(0, i + 1);
    }
    for (const QString &folder : sortDeepestFirst(QStringList(folders.begin(), folders.end())))
        removeIfEmptyBelow(library, folder);
    removal.folderRemains = !removeIfEmpty(root);
    return removal;
}

} // namespace ripwell::LibraryMove
