#pragma once

// The operations of the library move and the values they pass: plan, copy and verify, remove the
// originals, roll back, and the checks of a destination.

#include "engine/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The library move: relocates the whole music library folder (or only its own albums) to another
// folder or drive. Nothing is ever overwritten, every copy is proved by a SHA-256 read back from
// the device before anything is deleted, a failed or stopped move takes back everything it
// created, and an original is deleted only while it is exactly as it was planned. The operations
// block; the move session runs them on the file queue.
namespace ripwell::LibraryMove {

// A file time with the file system's own (nanosecond) precision.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;
// The time recorded for a file whose date cannot be read; no real file has it.
inline constexpr FileTime distantPast()
{
    return FileTime::min();
}

// Every file is read and written in blocks of this size, so memory never grows with file size.
inline constexpr qint64 blockSize = 1024 * 1024;
// Progress reports of one phase are at least this far apart (besides a first and a last).
inline constexpr std::chrono::milliseconds reportInterval{100};

// The stop flag that the session (main thread) shares with the engine (file queue).
class Control {
public:
    void cancel();
    bool isCancelled() const;
    // Throws the `cancelled` failure once the move was stopped.
    void check() const;

    // Run once by perform() between the copy phase and the verification; read without the lock.
    std::function<void()> afterCopying;

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

enum class Phase { copying, verifying, removing };

// One file to move, with what it was like when the move was planned.
struct Entry {
    QString relativePath; // below the library folder, "/" between levels
    qint64 size = 0;      // 0 when it could not be read
    FileTime modified = distantPast();
    // The file's identity and change time: an original is deleted only while these still match,
    // so a file replaced or rewritten with its old size and date is kept.
    FileTime changed = distantPast();
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const Entry &) const = default;
};

struct Plan {
    QUrl source;
    QUrl destination;
    QList<Entry> entries;
    qint64 totalBytes = 0;
    qint64 bytesToCopy = 0;
    QStringList conflicts;
    // The conflicts whose destination item is one of the library's own files, reached through a
    // link (or the original under a second name): removing it would remove the user's music.
    QStringList libraryFileConflicts;
    std::optional<qint64> availableBytes;
    bool destinationHasItems = false;

    bool operator==(const Plan &) const = default;
};

struct Progress {
    Phase phase = Phase::copying;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    int filesDone = 0;
    int filesTotal = 0;

    bool operator==(const Progress &) const = default;
};

// A copy as it was when its content was proved: deleting the original relies on the copy being
// still that very file, unchanged, and not another one put under its name since.
struct CopyIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    FileTime modified = distantPast();
    FileTime changed = distantPast();

    bool operator==(const CopyIdentity &) const = default;
};

// What a successful perform() created in the destination.
struct Receipt {
    QList<QUrl> createdFiles;   // in creation order
    QList<QUrl> createdFolders; // in creation order, outer folders first
    int alreadyPresent = 0;
    int verifiedFiles = 0;
    // Every entry's destination file as the verification found it, by relative path.
    QHash<QString, CopyIdentity> verifiedCopies;

    bool operator==(const Receipt &) const = default;
};

struct Removal {
    int removed = 0;
    QStringList kept; // relative paths, in plan order
    bool folderRemains = false;

    bool operator==(const Removal &) const = default;
};

enum class FailureCode {
    unreadable,
    conflict,
    copyFailed,
    changedDuringMove,
    checksumMismatch,
    verifyFailed,
    cancelled,
    sameFolder,
    insideLibrary,
    containsLibrary,
    notAFolder,
    notWritable,
    protectedLibraryFolder,
    sourceMissing,
    noAlbumList,
    protectedDestination,
    libraryFileThroughLink,
    folderNotSaved,
};

// The one way an operation of the move fails. `name` is the item (or relative path) concerned and
// `reason` the system's description of the error, for the cases that carry them.
class Failure : public CodedError<FailureCode> {
public:
    Failure(Code code, QString name = {}, QString reason = {});

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }

    // The sentence shown to the user, composed for the current language each time.
    QString message() const;

    bool operator==(const Failure &other) const
    {
        return code() == other.code() && m_name == other.m_name && m_reason == other.m_reason;
    }

private:
    QString m_name;
    QString m_reason;
};

using ProgressAction = std::function<void(const Progress &)>;

// ".DS_Store", ".localized", "._…" or a temporary name of the move: the names of items that the
// system or an interrupted move leaves behind and that never count as the user's data. Only
// regular files with such names are treated as housekeeping, and a "._…" file only when it is
// an AppleDouble companion; any other file of that name is the user's and moves.
bool isHousekeepingName(const QString &name);
// ".ripwell-" followed by an upper-case UUID.
bool isTemporaryName(const QString &name);
// A new temporary name.
QString makeTemporaryName();

// Whether the destination may take the library; the reason when it may not. Never throws.
std::optional<Failure> checkDestination(const QUrl &destination, const QUrl &library);

// The home folder, a standard user folder, a mount point or "/": such a folder holds more than
// the library.
bool isProtectedLibraryFolder(const QString &resolvedPath);
// Whether two paths name the same file-system item (device and inode).
bool isSameItem(const QString &a, const QString &b);
// Whether `inner` lies below `outer` (never the same folder), decided by the items' identities
// along `inner`'s ancestors, so a link is seen through.
bool isInside(const QString &inner, const QString &outer);
// Whether `inner` or a folder above it is a folder of `outer`'s tree mounted elsewhere too (a
// bind mount): the same folder under another path. Walks `outer`'s folders.
bool isMountedFromInside(const QString &inner, const QString &outer);

// Lists what moves. `albums` absent: the whole folder; else the listed album folders (relative
// paths), the root album "" taking the loose music files, "cover.jpg" and ".ripwell.json".
// Throws Failure (sourceMissing, cancelled, unreadable).
Plan makePlan(const QUrl &source, const QUrl &destination, const std::optional<QStringList> &albums, Control &control);

// Copies and verifies the plan. `progress` is called on this thread. On any failure everything
// created is removed again before the Failure is thrown.
Receipt perform(const Plan &plan, Control &control, const ProgressAction &progress);

// Whether a library file still has the size and date recorded in its entry.
bool isUnchanged(const QString &path, const Entry &entry);

// Removes the given files, then the given folders that hold nothing but housekeeping items,
// deepest first. Never fails.
void rollBack(const QList<QUrl> &createdFiles, const QList<QUrl> &createdFolders);

// Deletes the folder when it holds nothing but housekeeping files (which go with it).
bool removeIfEmpty(const QString &folder);
// Folders with the most path components first.
QStringList sortDeepestFirst(QStringList folders);

// Deletes the originals that are still exactly as planned and whose copy is still the very file
// the verification proved (as `receipt` recorded it), then the folders left empty. `progress`
// (may be empty) is called on this thread. Never fails, cannot be stopped.
Removal removeOriginals(const Plan &plan, const Receipt &receipt, const ProgressAction &progress);

} // namespace ripwell::LibraryMove
