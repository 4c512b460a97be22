#include "librarymove/LibraryMove.h"

#include "librarymove/MoveFiles.h"

#include "engine/FileHandle.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ripwell::LibraryMove {

using namespace detail;

namespace {

constexpr qint64 writeBehindBytes = 4 * blockSize;

// Deletes a file when the scope ends unless it was kept; a failure to delete is ignored.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : m_path(encoded(path)) {}
    ~TemporaryFile()
    {
        if (!m_kept)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const char *path() const { return m_path.constData(); }
    void keep() { m_kept = true; }

private:
    QByteArray m_path;
    bool m_kept = false;
};

void syncFolder(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Puts the finished temporary file in place under its final name without ever replacing what
// is there: an atomic no-replace rename, or a hard link where the file system lacks it.
void placeFile(const char *temporary, const QString &target)
{
    const QByteArray to = encoded(target);
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw SystemError{errno};
    if (::link(temporary, to.constData()) != 0)
        throw SystemError{errno};
    ::unlink(temporary);
}

// Removes what an interrupted move left in a folder the move now writes to: regular files with
// a temporary name, nothing else.
void removeStaleTemporaries(const QString &folder)
{
    const auto names = listNames(folder);
    if (!names)
        return;
    for (const QString &name : *names)
        if (isTemporaryName(name) && isHousekeepingItem(folder, name))
            ::unlink(encoded(joined(folder, name)).constData());
}

// Creates the folders leading to `relativePath` below `root`, one level at a time, recording
// each. A link or a file where a folder belongs stops the move: nothing is ever placed through a
// link.
void createMissingFolders(const QString &root, const QString &relativePath, Receipt &receipt)
{
    const QString relativeFolder = parentPath(QStringLiteral("/") + relativePath).mid(1);
    if (relativeFolder.isEmpty())
        return;
    QString folder = root;
    for (const QString &component : relativeFolder.split(QLatin1Char('/'))) {
        folder = joined(folder, component);
        struct stat st {};
        if (::lstat(encoded(folder).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            throw Failure(FailureCode::copyFailed, relativePath, errorText(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR));
        }
        if (errno != ENOENT)
            throw Failure(FailureCode::copyFailed, relativePath, errorText(errno));
        if (::mkdir(encoded(folder).constData(), 0777) != 0)
            throw Failure(FailureCode::copyFailed, relativePath, errorText(errno));
        receipt.createdFolders.append(QUrl::fromLocalFile(folder));
    }
}

// Copies one library file through a temporary file beside its target, hashing what it reads,
// and returns the digest.
QByteArray copyFile(const QString &source, const QString &target, const Entry &entry, const Control &control,
                    QList<QUrl> &createdFiles, const std::function<void(qint64)> &chunk)
{
    TemporaryFile temporary(joined(parentPath(target), makeTemporaryName()));
    try {
        const int input = ::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (input < 0)
            throw SystemError{errno};
        const FileHandle inputFile(input, source);
        ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);
        const int output = ::open(temporary.path(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (output < 0)
            throw SystemError{errno};
        FileHandle outputFile(output, decoded(temporary.path()));

        BlockHasher &digest = hasher();
        digest.reset();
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
            writeAll(output, buffer, n);
            written += n;
            // Starts writing what is done to the device while the next blocks are read and
            // hashed, so the full sync at the end has little left to wait for.
            if (written - flushed >= writeBehindBytes) {
                ::sync_file_range(output, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
                flushed = written;
            }
            if (chunk)
                chunk(n);
        }
        if (::fsync(output) != 0 && ::fdatasync(output) != 0)
            throw SystemError{errno};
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
        // The data is on the device now; dropping the cached pages makes the verification read
        // the device and not memory.
        ::posix_fadvise(output, 0, 0, POSIX_FADV_DONTNEED);
        if (::close(outputFile.release()) != 0)
            throw SystemError{errno};
        const QByteArray result = digest.finish();
        placeFile(temporary.path(), target);
        temporary.keep();
        createdFiles.append(QUrl::fromLocalFile(target));
        return result;
    } catch (const SystemError &error) {
        throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(error.errnoValue));
    }
}

using Digests = QHash<QString, QByteArray>;

Digests copyEntries(const Plan &plan, const Control &control, Receipt &receipt, const ProgressAction &progress)
{
    const QString sourceRoot = standardPath(plan.source);
    const QString destinationRoot = standardPath(plan.destination);
    const int filesTotal = int(plan.entries.size());
    Reporter reporter(progress, Phase::copying, plan.totalBytes, filesTotal);
    qint64 bytesDone = 0;
    int filesDone = 0;
    Digests digests;
    QSet<QString> cleanedFolders;
    // The destination items that stand for a file of the plan (copied or found in place). Where
    // the destination ignores letter case, "A.mp3" and "a.mp3" reach the same item: that is a
    // conflict, or one of the two would be deleted with no copy of its own.
    QSet<std::pair<quint64, quint64>> claimed;
    reporter.forced(0, 0);

    for (const Entry &entry : plan.entries) {
        control.check();
        const QString source = joined(sourceRoot, entry.relativePath);
        const QString target = joined(destinationRoot, entry.relativePath);
        const QString targetFolder = parentPath(target);
        if (!cleanedFolders.contains(targetFolder)) {
            cleanedFolders.insert(targetFolder);
            const auto st = lstatPath(targetFolder);
            if (st && S_ISDIR(st->st_mode))
                removeStaleTemporaries(targetFolder);
        }

        struct stat there {};
        if (::lstat(encoded(target).constData(), &there) == 0) {
            if (S_ISLNK(there.st_mode))
                throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(ELOOP));
            if (!S_ISREG(there.st_mode) || claimed.contains({quint64(there.st_dev), quint64(there.st_ino)}))
                throw Failure(FailureCode::conflict, entry.relativePath);
            claimed.insert({quint64(there.st_dev), quint64(there.st_ino)});
            QByteArray original;
            try {
                original = hashFile(source, control, false);
            } catch (const SystemError &error) {
                throw Failure(FailureCode::copyFailed, entry.relativePath, errorText(error.errnoValue));
            }
            QByteArray present;
            try {
                present = hashFile(target, control, true);
            } catch (const SystemError &error) {
                throw Failure(FailureCode::verifyFailed, entry.relativePath, errorText(error.errnoValue));
            }
            if (original != present)
                throw Failure(FailureCode::conflict, entry.relativePath);
            digests.insert(entry.relativePath, original);
            receipt.alreadyPresent += 1;
            bytesDone += entry.size;
        } else {
            createMissingFolders(destinationRoot, entry.relativePath, receipt);
            const int filesAtStart = filesDone;
            const QByteArray digest =
                copyFile(source, target, entry, control, receipt.createdFiles, [&](qint64 bytes) {
                    bytesDone += bytes;
                    reporter.throttled(bytesDone, filesAtStart);
                });
            digests.insert(entry.relativePath, digest);
            if (const auto st = lstatPath(target))
                claimed.insert({quint64(st->st_dev), quint64(st->st_ino)});
        }
        if (!isUnchanged(source, entry))
            throw Failure(FailureCode::changedDuringMove, entry.relativePath);
        filesDone += 1;
        reporter.throttled(bytesDone, filesDone);
    }
    // The new names are made durable once per folder, not once per file: a name lost to a crash
    // before this point only means the next move copies that file again.
    for (const QString &folder : std::as_const(cleanedFolders))
        syncFolder(folder);
    reporter.forced(bytesDone, filesTotal);
    return digests;
}

void verify(const Plan &plan, const Digests &digests, const Control &control, const ProgressAction &progress)
{
    const QString sourceRoot = standardPath(plan.source);
    const QString destinationRoot = standardPath(plan.destination);
    const int filesTotal = int(plan.entries.size());
    Reporter reporter(progress, Phase::verifying, plan.totalBytes, filesTotal);
    qint64 bytesDone = 0;
    for (int i = 0; i < filesTotal; ++i) {
        const Entry &entry = plan.entries.at(i);
        control.check();
        QByteArray digest;
        try {
            digest = hashFile(joined(destinationRoot, entry.relativePath), control, true, [&](qint64 bytes) {
                bytesDone += bytes;
                reporter.throttled(bytesDone, i);
            });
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
        verify(plan, digests, control, progress);
    } catch (...) {
        rollBack(receipt.createdFiles, receipt.createdFolders);
        throw;
    }
    receipt.verifiedFiles = int(plan.entries.size());
    return receipt;
}

void rollBack(const QList<QUrl> &createdFiles, const QList<QUrl> &createdFolders)
{
    for (const QUrl &file : createdFiles)
        ::unlink(encoded(standardPath(file)).constData());
    QStringList folders;
    for (const QUrl &folder : createdFolders)
        folders.append(standardPath(folder));
    for (const QString &folder : sortDeepestFirst(folders))
        removeIfEmpty(folder);
}

bool removeIfEmpty(const QString &folder)
{
    const auto st = lstatPath(folder);
    if (!st || !S_ISDIR(st->st_mode))
        return false;
    const auto names = listNames(folder);
    if (!names)
        return false;
    for (const QString &name : *names)
        if (!isHousekeepingItem(folder, name))
            return false;
    for (const QString &name : *names)
        ::unlink(encoded(joined(folder, name)).constData());
    return ::rmdir(encoded(folder).constData()) == 0;
}

QStringList sortDeepestFirst(QStringList folders)
{
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    return folders;
}

} // namespace ripwell::LibraryMove
