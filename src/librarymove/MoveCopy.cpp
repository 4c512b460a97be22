// Copying the plan under temporary names, making the copies durable, verifying them by a SHA-256
// read back from the device, and taking back what a failed or stopped move created.

#include "librarymove/LibraryMove.h"
#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"
#include "librarymove/MoveFiles.h"
#include "engine/FileHandle.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::LibraryMove {

using namespace detail;

namespace {

constexpr qint64 writeBehindBytes = 4 * blockSize;

// The copies written under temporary names that have not taken their own yet. A copy takes its
// name only once every copy is on the device, so a power cut never leaves a final name on a
// file whose bytes were still in memory. What has no name of its own when the copy phase ends
// (a failure, a stop) is deleted.
class PendingCopies {
public:
    struct Copy {
        QString relativeFolder;
        QByteArray temporary;
        QByteArray name;
        QString target;
        QString relativePath;
        const Entry *entry; // of the plan, which outlives the copy phase
    };

    explicit PendingCopies(FolderTree &tree) : m_tree(tree) { }
    ~PendingCopies()
    {
        for (qsizetype i = m_placed; i < m_copies.size(); ++i) {
            const Copy &copy = m_copies.at(i);
            const int folder = m_tree.openFolder(copy.relativeFolder);
            struct stat st { };
            if (folder >= 0 && ::fstatat(folder, copy.temporary.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode))
                ::unlinkat(folder, copy.temporary.constData(), 0);
        }
    }
    PendingCopies(const PendingCopies &) = delete;
    PendingCopies &operator=(const PendingCopies &) = delete;

    void add(Copy copy) { m_copies.append(std::move(copy)); }
    const QList<Copy> &copies() const { return m_copies; }
    // The copies before `count` have their own names now.
    void placed(qsizetype count) { m_placed = count; }

private:
    FolderTree &m_tree;
    QList<Copy> m_copies;
    qsizetype m_placed = 0;
};

// The real path of a folder (links resolved), as carried names.
QString realPath(const QString &path)
{
    char *real = ::realpath(encoded(path).constData(), nullptr);
    if (!real)
        return path;
    const QString result = decoded(real);
    std::free(real);
    return result;
}

// Puts the finished temporary file in place under its final name without ever replacing what
// is there: an atomic no-replace rename, or a hard link where the file system lacks it.
void placeFile(int folder, const char *temporary, const char *name)
{
    if (systemCalls().renameNoReplace(folder, temporary, name) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw SystemError{errno};
    if (::linkat(folder, temporary, folder, name, 0) != 0)
        throw SystemError{errno};
    ::unlinkat(folder, temporary, 0);
}

// Whether an error of sync_file_range is the device's. The others say only that the call does
// not apply to this file, whose sync in makeDurable then covers it.
bool isWriteBackError(int error)
{
    return error != EINVAL && error != ESPIPE && error != ENOSYS && error != EOPNOTSUPP;
}

// sync_file_range, whose errors are those of the write-back: Linux reports such an error once,
// to the first call that asks, so one that is not acted on here is lost for good. Throws
// SystemError.
void syncRange(int fd, off64_t offset, off64_t length, unsigned flags)
{
    if (systemCalls().syncRange(fd, offset, length, flags) != 0 && isWriteBackError(errno))
        throw SystemError{errno};
}

// Flushes one file or folder to the device: 0, or the error. fdatasync is only tried where the
// file system refuses fsync itself (EINVAL): after any other failure it would answer 0, the
// error having been reported once already.
int syncItem(int fd)
{
    if (systemCalls().syncFile(fd) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return systemCalls().syncData(fd) == 0 ? 0 : errno;
}

// Removes what an interrupted move left in a folder the move now writes to: regular files with
// a temporary name, nothing else.
void removeStaleTemporaries(int folder)
{
    const auto names = listNamesAt(folder);
    if (!names)
        return;
    for (const QString &name : *names)
        if (isTemporaryName(name) && isHousekeepingItemAt(folder, name))
            ::unlinkat(folder, encoded(name).constData(), 0);
}

// Copies one library file into the temporary file `temporary` beside its target, hashing what
// it reads, and returns the digest; makeDurable gives the copy its name. `folder` is the
// target's folder, opened without following links.
QByteArray copyFile(int input, int folder, const QByteArray &temporary, const QString &target, const Entry &entry,
                    const Control &control, FileHandle &writing, const std::function<void(qint64)> &chunk)
{
    try {
        ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);
        const int output =
            ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (output < 0)
            throw SystemError{errno};
        FileHandle outputFile(output, target);

        BlockHasher &digest = hasher();
        digest.reset();
        // A write that fails leaves the block before it with the hasher: the copy returns only
        // once the hasher is done with it, whichever way it ends.
        const BlockHasher::Settled settled(digest);
        qint64 written = 0;
        qint64 flushed = 0;
        for (qint64 block = 0;; ++block) {
            control.check();
            readAhead(input, written);
            char *buffer = blockBuffer(int(block));
            const qint64 n = readBlock(input, buffer, blockSize);
            if (n == 0)
                break;
            digest.update(buffer, n);
            if (!writeAll(output, buffer, n))
                throw SystemError{errno};
            written += n;
            // Starts writing what is done to the device while the next blocks are read and
            // hashed, so the sync at the end has little left to wait for.
            if (written - flushed >= writeBehindBytes) {
                syncRange(output, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
                flushed = written;
            }
            if (chunk)
                chunk(n);
        }
        // The rest goes to the device too; the wait for it comes once for every copy, in
        // makeDurable, before anything is read back.
        syncRange(output, flushed, 0, SYNC_FILE_RANGE_WRITE);
        if (entry.modified != distantPast()) {
            const auto since = entry.modified.time_since_epoch();
            const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = seconds.count();
            times[1].tv_nsec = std::chrono::nanoseconds(since - seconds).count();
            ::futimens(output, times); // a copy that keeps the date of writing is still a good copy
        }
        // A second descriptor, to let the copy's pages go once they are written.
        writing = FileHandle(::fcntl(output, F_DUPFD_CLOEXEC, 0), entry.relativePath);
        if (::close(outputFile.release()) != 0)
            throw SystemError{errno};
        return digest.finish();
    } catch (const SystemError &error) {
        throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(error.errnoValue));
    }
}

// Waits until a copy's write-out, started while it was written, is done, and lets its pages go:
// a copy of many files then neither piles up unwritten memory nor takes fresh pages for every
// file. Called for each copy once the next one is written, so the wait overlaps that work. The
// copy is not durable yet for all that: that comes with makeDurable. A write-out that failed
// fails the copy (`written` carries its relative path).
void letGo(FileHandle &written)
{
    if (!written.isOpen())
        return;
    const int fd = written.descriptor();
    try {
        syncRange(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    } catch (const SystemError &error) {
        throw Failure(FailureCode::copyFailed, written.path(), errorText(error.errnoValue));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (::close(written.release()) != 0 && errno != EINTR)
        throw Failure(FailureCode::copyFailed, written.path(), errorText(errno));
}

// Whether anything is reached at the path when links are followed.
bool reachable(const QString &path)
{
    return statPath(path).has_value();
}

// The failure for a destination path that passes a link: a conflict when something is reached
// through it (it may be the original itself), else the folder cannot be made there.
Failure linkOnTheWay(const QString &target, const QString &libraryRoot, const Entry &entry)
{
    if (reachable(target))
        return conflictAt(target, libraryRoot, entry);
    return Failure(FailureCode::copyFailed, entry.relativePath, errorText(ELOOP));
}

bool isPlannedItem(const struct stat &st, const Entry &entry)
{
    return quint64(st.st_dev) == entry.device && quint64(st.st_ino) == entry.inode;
}

// Syncs the file systems the folders lie on, each once: false when a folder could not be opened
// or a sync reported an error.
bool syncFileSystems(FolderTree &destination, const QSet<QString> &folders)
{
    QSet<quint64> synced;
    bool done = true;
    for (const QString &relativeFolder : folders) {
        const int folder = destination.openFolder(relativeFolder);
        struct stat st { };
        if (folder < 0 || ::fstat(folder, &st) != 0) {
            done = false;
            continue;
        }
        if (synced.contains(quint64(st.st_dev)))
            continue;
        synced.insert(quint64(st.st_dev));
        if (systemCalls().syncFileSystem(folder) != 0)
            done = false;
    }
    return done;
}

// Puts the copies on the device and then under their names, in this order: the temporary files
// (content and dates) are synced; then each takes its name; then the folders that received
// names or new folders are synced, so the names are on the device before anything is read
// back. Each sync is one of each file system concerned, where a wait for every file or folder
// would cost a flush of the device (and a journal commit) each. A file-system sync that reports
// an error may have met another program's file, so then each copy or folder is synced on its
// own, which names the one that really failed. `newFolders` are the folders the copy phase
// made, relative.
void makeDurable(FolderTree &destination, PendingCopies &pending, const QStringList &newFolders,
                 const QString &libraryRoot, QList<QUrl> &createdFiles)
{
    const QList<PendingCopies::Copy> &copies = pending.copies();
    if (copies.isEmpty())
        return;
    QSet<QString> folders;
    for (const PendingCopies::Copy &copy : copies)
        folders.insert(copy.relativeFolder);
    if (!syncFileSystems(destination, folders)) {
        for (const PendingCopies::Copy &copy : copies) {
            const int folder = destination.openFolder(copy.relativeFolder);
            int error = folder < 0 ? errno : 0;
            if (error == 0) {
                const int fd = ::openat(folder, copy.temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    error = errno;
                } else {
                    const FileHandle file(fd, copy.relativePath);
                    error = syncItem(fd);
                }
            }
            if (error != 0)
                throw Failure(FailureCode::copyFailed, copy.relativePath, errorText(error));
        }
    }

    for (qsizetype i = 0; i < copies.size(); ++i) {
        const PendingCopies::Copy &copy = copies.at(i);
        const int folder = destination.openFolder(copy.relativeFolder);
        if (folder < 0)
            throw Failure(FailureCode::copyFailed, copy.relativePath, errorText(errno));
        try {
            placeFile(folder, copy.temporary.constData(), copy.name.constData());
        } catch (const SystemError &error) {
            // Something took the name meanwhile, or the name reaches an item placed a moment ago
            // where letter case is ignored: it is never replaced.
            if (error.errnoValue == EEXIST)
                throw conflictAt(copy.target, libraryRoot, *copy.entry);
            throw Failure(FailureCode::copyFailed, copy.relativePath, errorText(error.errnoValue));
        }
        pending.placed(i + 1);
        createdFiles.append(fileUrl(copy.target));
    }

    for (const QString &folder : newFolders)
        folders.insert(splitLast(folder).first);
    if (syncFileSystems(destination, folders))
        return;
    for (const QString &relativeFolder : std::as_const(folders)) {
        const int folder = destination.openFolder(relativeFolder);
        const int error = folder < 0 ? errno : syncItem(folder);
        if (error != 0) {
            const QString name = relativeFolder.isEmpty() ? splitLast(destination.top()).second : relativeFolder;
            throw Failure(FailureCode::folderNotSaved, name, errorText(error));
        }
    }
}

using Digests = QHash<QString, QByteArray>;

Digests copyEntries(const Plan &plan, const Control &control, Receipt &receipt, const ProgressAction &progress)
{
    const QString sourceRoot = localPath(plan.source);
    // Created items are recorded under the destination's real path, so that taking them back
    // again never passes a link that was put in their place meanwhile.
    const QString destinationRoot = realPath(localPath(plan.destination));
    FolderTree destination(destinationRoot);
    const int filesTotal = int(plan.entries.size());
    Reporter reporter(progress, Phase::copying, plan.totalBytes, filesTotal);
    qint64 bytesDone = 0;
    int filesDone = 0;
    Digests digests;
    QSet<QString> cleanedFolders;
    PendingCopies pending(destination);
    QStringList newFolders;
    FileHandle previousCopy;
    // The destination items found in place that stand for a file of the plan. Where the
    // destination ignores letter case, "A.mp3" and "a.mp3" reach the same item: that is a
    // conflict, or one of the two would be deleted with no copy of its own. (Two copies whose
    // names reach one item meet when they take their names, which never replaces anything.)
    QSet<std::pair<quint64, quint64>> claimed;
    const auto recordFolder = [&](const QString &path) {
        receipt.createdFolders.append(fileUrl(path));
        newFolders.append(
            path.mid(destinationRoot.endsWith(QLatin1Char('/')) ? destinationRoot.size() : destinationRoot.size() + 1));
    };
    reporter.forced(0, 0);

    for (const Entry &entry : plan.entries) {
        control.check();
        const QString source = joined(sourceRoot, entry.relativePath);
        const QString target = joined(destinationRoot, entry.relativePath);
        const int input = ::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (input < 0)
            throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(errno));
        const FileHandle inputFile(input, source);
        struct stat original { };
        if (::fstat(input, &original) != 0)
            throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(errno));
        if (!isPlannedItem(original, entry))
            throw Failure(FailureCode::changedDuringMove, entry.relativePath);

        const auto [relativeFolder, leaf] = splitLast(entry.relativePath);
        const int folder = destination.openFolder(relativeFolder, recordFolder);
        if (folder < 0) {
            if (errno == ELOOP)
                throw linkOnTheWay(target, sourceRoot, entry);
            throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(errno));
        }
        if (!cleanedFolders.contains(relativeFolder)) {
            cleanedFolders.insert(relativeFolder);
            removeStaleTemporaries(folder);
        }
        const QByteArray name = encoded(leaf);

        struct stat there { };
        if (::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            // A link, another kind of item, an item already standing for another file, or the
            // original itself under a second name: none of them is a copy.
            const std::pair<quint64, quint64> identity{quint64(there.st_dev), quint64(there.st_ino)};
            if (!S_ISREG(there.st_mode) || claimed.contains(identity) || sameItem(there, original))
                throw conflictAt(target, sourceRoot, entry);
            claimed.insert(identity);
            QByteArray ours;
            try {
                ours = hashOpenFile(input, control, false);
            } catch (const SystemError &error) {
                throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(error.errnoValue));
            }
            QByteArray present;
            try {
                const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    throw SystemError{errno};
                const FileHandle presentFile(fd, target);
                struct stat opened { };
                if (::fstat(fd, &opened) != 0)
                    throw SystemError{errno};
                if (!sameItem(opened, there))
                    throw conflictAt(target, sourceRoot, entry);
                present = hashOpenFile(fd, control, true);
            } catch (const SystemError &error) {
                throw Failure(FailureCode::verifyFailed, entry.relativePath, errorText(error.errnoValue));
            }
            if (ours != present)
                throw conflictAt(target, sourceRoot, entry);
            digests.insert(entry.relativePath, ours);
            receipt.alreadyPresent += 1;
            bytesDone += entry.size;
        } else if (errno != ENOENT) {
            throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(errno));
        } else {
            const int filesAtStart = filesDone;
            const QByteArray temporary = encoded(makeTemporaryName());
            pending.add({relativeFolder, temporary, name, target, entry.relativePath, &entry});
            FileHandle written;
            const QByteArray digest =
                copyFile(input, folder, temporary, target, entry, control, written, [&](qint64 bytes) {
                    bytesDone += bytes;
                    reporter.throttled(bytesDone, filesAtStart);
                });
            letGo(previousCopy);
            previousCopy = std::move(written);
            digests.insert(entry.relativePath, digest);
        }
        if (!isUnchanged(source, entry))
            throw Failure(FailureCode::changedDuringMove, entry.relativePath);
        filesDone += 1;
        reporter.throttled(bytesDone, filesDone);
    }
    letGo(previousCopy);
    makeDurable(destination, pending, newFolders, sourceRoot, receipt.createdFiles);
    reporter.forced(bytesDone, filesTotal);
    return digests;
}

// Proves every copy by its content read back from the device and records each one's identity in
// `copies`, so the removal can tell that the file it relies on is still the one proved.
void verify(const Plan &plan, const Digests &digests, const Control &control, const ProgressAction &progress,
            QHash<QString, CopyIdentity> &copies)
{
    const QString sourceRoot = localPath(plan.source);
    const QString destinationRoot = localPath(plan.destination);
    FolderTree destination(destinationRoot);
    const int filesTotal = int(plan.entries.size());
    Reporter reporter(progress, Phase::verifying, plan.totalBytes, filesTotal);
    qint64 bytesDone = 0;
    for (int i = 0; i < filesTotal; ++i) {
        const Entry &entry = plan.entries.at(i);
        control.check();
        // The copy is looked for as the copy phase placed it: a link put on its way since leads
        // somewhere else, perhaps to the original, which proves nothing.
        const auto copy = destination.item(entry.relativePath);
        if (copy.kind == FolderTree::Item::throughLink)
            throw conflictAt(joined(destinationRoot, entry.relativePath), sourceRoot, entry);
        QByteArray digest;
        try {
            if (copy.kind != FolderTree::Item::present)
                throw SystemError{copy.errnoValue};
            const int fd = ::openat(copy.folder, copy.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                throw SystemError{errno};
            const FileHandle file(fd, entry.relativePath);
            struct stat st { };
            if (::fstat(fd, &st) != 0)
                throw SystemError{errno};
            if (isPlannedItem(st, entry))
                throw conflictAt(joined(destinationRoot, entry.relativePath), sourceRoot, entry);
            digest = hashOpenFile(fd, control, true, [&](qint64 bytes) {
                bytesDone += bytes;
                reporter.throttled(bytesDone, i);
            });
            // A copy written to while it was read proves nothing about what it holds now.
            struct stat after { };
            if (::fstat(fd, &after) != 0)
                throw SystemError{errno};
            if (identityOf(after) != identityOf(st))
                throw Failure(FailureCode::checksumMismatch, entry.relativePath);
            copies.insert(entry.relativePath, identityOf(after));
        } catch (const SystemError &error) {
            throw Failure(FailureCode::verifyFailed, entry.relativePath, errorText(error.errnoValue));
        }
        const auto recorded = digests.constFind(entry.relativePath);
        if (recorded == digests.constEnd() || *recorded != digest)
            throw Failure(FailureCode::checksumMismatch, entry.relativePath);
        if (!isUnchanged(joined(sourceRoot, entry.relativePath), entry))
            throw Failure(FailureCode::changedDuringMove, entry.relativePath);
    }
    reporter.forced(plan.totalBytes, filesTotal);
}

} // namespace

bool isUnchanged(const QString &path, const Entry &entry)
{
    const auto st = lstatPath(path);
    return st && S_ISREG(st->st_mode) && st->st_size == entry.size && entry.modified != distantPast()
        && modifiedTime(*st) == entry.modified;
}

Receipt perform(const Plan &plan, Control &control, const ProgressAction &progress)
{
    Receipt receipt;
    try {
        const Digests digests = copyEntries(plan, control, receipt, progress);
        if (control.afterCopying)
            control.afterCopying();
        verify(plan, digests, control, progress, receipt.verifiedCopies);
    } catch (const Failure &failure) {
        rollBack(receipt.createdFiles, receipt.createdFolders);
        throw inUserTerms(failure, localPath(plan.source));
    } catch (...) {
        rollBack(receipt.createdFiles, receipt.createdFolders);
        throw;
    }
    receipt.verifiedFiles = int(plan.entries.size());
    return receipt;
}

void rollBack(const QList<QUrl> &createdFiles, const QList<QUrl> &createdFolders)
{
    // Walked from the root without following any link: a created item that was replaced by a
    // link since is no longer the move's to delete, and what the link leads to never was.
    FolderTree root(QStringLiteral("/"));
    for (const QUrl &file : createdFiles) {
        const QString path = localPath(file);
        const auto item = root.item(path.mid(1));
        if (item.kind == FolderTree::Item::present && S_ISREG(item.st.st_mode))
            ::unlinkat(item.folder, item.name.constData(), 0);
    }
    QStringList folders;
    for (const QUrl &folder : createdFolders)
        folders.append(localPath(folder));
    for (const QString &folder : sortDeepestFirst(folders))
        removeIfEmptyBelow(root, folder.mid(1));
}

bool detail::removeIfEmptyBelow(FolderTree &tree, const QString &relative)
{
    if (relative.isEmpty())
        return false;
    const auto [parent, leaf] = splitLast(relative);
    const int parentFd = tree.openFolder(parent);
    if (parentFd < 0)
        return false;
    const QByteArray name = encoded(leaf);
    const int folder = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    const FileHandle folderHandle(folder, relative);
    const auto names = listNamesAt(folder);
    if (!names)
        return false;
    for (const QString &item : *names)
        if (!isHousekeepingItemAt(folder, item))
            return false;
    for (const QString &item : *names)
        ::unlinkat(folder, encoded(item).constData(), 0);
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

bool removeIfEmpty(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    if (path == QLatin1String("/"))
        return false;
    FolderTree parent(parentPath(path));
    return removeIfEmptyBelow(parent, splitLast(path).second);
}

QStringList sortDeepestFirst(QStringList folders)
{
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    return folders;
}

} // namespace ripwell::LibraryMove
