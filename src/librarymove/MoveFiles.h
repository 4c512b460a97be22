#pragma once

// File-system helpers shared by the operations of the library move; not used elsewhere.

#include "engine/Sha256.h"
#include "librarymove/LibraryMove.h"
#include "platform/LocalPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::LibraryMove::detail {

// The system calls that decide whether a copy reaches the device and takes its name. The move
// always makes them through this table, which holds the system's own; a test puts a function of
// its own in place of one to fail it as a failing drive would, or to see the order of the calls.
struct SystemCalls {
    std::function<int(int fd)> syncFileSystem = ::syncfs;
    std::function<int(int fd)> syncFile = ::fsync;
    std::function<int(int fd)> syncData = ::fdatasync;
    std::function<int(int fd, off64_t offset, off64_t length, unsigned flags)> syncRange = ::sync_file_range;
    // A rename within one folder that never replaces what is at `to` (renameat2 RENAME_NOREPLACE).
    std::function<int(int folder, const char *from, const char *to)> renameNoReplace = [](int folder, const char *from,
                                                                                          const char *to) {
        return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
    };
};
SystemCalls &systemCalls();

// Names travel as the file system's own bytes, carried the way the whole program carries them
// (encodedPath and decodedPath, platform/LocalPaths.h), so every name reaches the system calls
// exactly as it was listed.
QByteArray encoded(const QString &path);
QString decoded(const char *path);
QString decoded(const QByteArray &path);
// The name as text to show: carried bytes appear as U+FFFD.
QString shown(const QString &name);

// The failure as the user is told of it: a failure about one of the program's own files in the
// library (an album's statistics, the manifest) names the folder it belongs to instead, since
// that name means nothing to the user and none of the user's files is at stake.
Failure inUserTerms(const Failure &failure, const QString &libraryRoot);

// The system's description of an error number.
QString errorText(int errnoValue);

// A failed system call; carries errno until it is mapped to a Failure.
struct SystemError {
    int errnoValue;
};

// lstat: the item itself, a link never followed.
std::optional<struct stat> lstatPath(const QString &path);
// stat: links followed.
std::optional<struct stat> statPath(const QString &path);

FileTime modifiedTime(const struct stat &st);
FileTime changeTime(const struct stat &st);

// `root` + "/" + `relative`.
QString joined(const QString &root, const QString &relative);
// The folder holding `path` ("/" for "/" itself and for items right below it).
QString parentPath(const QString &path);

// The names in a folder ("." and ".." left out), or nothing when it cannot be listed.
std::optional<QStringList> listNames(const QString &folder);
// The same for a folder already open.
std::optional<QStringList> listNamesAt(int folder);
// A regular file (not followed through a link) with a housekeeping name; one named "._…" only
// when it is an AppleDouble companion (it begins with the bytes 00 05 16 07).
bool isHousekeepingItem(const QString &folder, const QString &name);
// The same for a name in a folder already open; the one place that decides it.
bool isHousekeepingItemAt(int folder, const QString &name);

// A folder tree looked at from its top folder without following any symbolic link below the top
// (the top itself may be reached through one): what lies through a link is never the item the
// path names. Folders are opened one level at a time; the last one opened stays open, since the
// move goes through the files of one folder after another.
class FolderTree {
public:
    explicit FolderTree(QString top);
    ~FolderTree();
    FolderTree(const FolderTree &) = delete;
    FolderTree &operator=(const FolderTree &) = delete;

    const QString &top() const { return m_top; }

    // The folder at `relative` ("" for the top), opened without following a link on the way:
    // its descriptor (owned by the tree, valid until the next call), or -1 with errno set:
    // ENOENT missing, ELOOP a link on the way, ENOTDIR something else where a folder goes.
    // `create` makes missing folders one level at a time and hands each one's path to it.
    int openFolder(const QString &relative, const std::function<void(const QString &)> &create = {});

    // What lies at `relative`, looked at without following a link.
    struct Item {
        enum Kind { missing, present, throughLink, failed } kind = missing;
        struct stat st { };
        int folder = -1; // the descriptor of its folder, when that could be opened
        QByteArray name; // its last component, as bytes
        int errnoValue = 0;
    };
    Item item(const QString &relative);

private:
    QString m_top;
    int m_topFd = -1;
    int m_topErrno = 0;
    QString m_openRelative;
    int m_openFd = -1;
};

// removeIfEmpty for the folder at `relative` below the tree's top, nothing followed on the way.
bool removeIfEmptyBelow(FolderTree &tree, const QString &relative);

// Splits "a/b/c" into "a/b" and "c" ("" and the name for a top-level item).
std::pair<QString, QString> splitLast(const QString &relative);

// A file's identity, size and dates, as a copy is recorded when it is proved.
CopyIdentity identityOf(const struct stat &st);

// Whether two stat results name one item.
inline bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether what `path` reaches, links followed, is one of the library's own files: the planned
// original itself (a second name of it) or any file below the library folder.
bool reachesLibraryFile(const QString &path, const QString &libraryRoot, const Entry &entry);
// The failure for a destination item that is in the way of `entry`: a different file, or the
// library's own file reached through a link, which must never be advised away.
Failure conflictAt(const QString &path, const QString &libraryRoot, const Entry &entry);

// Whether names in that folder's file system ignore letter case (FAT, exFAT, SMB shares).
bool isCaseInsensitiveFileSystem(const QString &path);

// The progress of one phase: reports go out at most every reportInterval, plus the ones the
// phase forces (its first and its last).
class Reporter {
public:
    using Clock = std::chrono::steady_clock;

    Reporter(const ProgressAction &action, Phase phase, qint64 bytesTotal, int filesTotal)
        : m_action(action), m_phase(phase), m_bytesTotal(bytesTotal), m_filesTotal(filesTotal)
    {
    }

    void forced(qint64 bytesDone, int filesDone)
    {
        m_last = Clock::now();
        m_reported = true;
        send(bytesDone, filesDone);
    }

    void throttled(qint64 bytesDone, int filesDone)
    {
        const auto now = Clock::now();
        if (m_reported && now - m_last <= reportInterval)
            return;
        m_last = now;
        m_reported = true;
        send(bytesDone, filesDone);
    }

private:
    void send(qint64 bytesDone, int filesDone)
    {
        if (m_action)
            m_action(Progress{m_phase, bytesDone, m_bytesTotal, filesDone, m_filesTotal});
    }

    const ProgressAction &m_action;
    Phase m_phase;
    qint64 m_bytesTotal;
    int m_filesTotal;
    Clock::time_point m_last{};
    bool m_reported = false; // none yet: the next report goes out at once
};

// The hasher of this thread; reset() it before each file.
BlockHasher &hasher();

// The two block buffers of this thread, used in turn: one is read into while the other is hashed.
char *blockBuffer(int which);

// Reads up to `length` bytes, retrying interrupted and short reads until the end of the file.
// Throws SystemError.
qint64 readBlock(int fd, char *buffer, qint64 length);

// Asks the kernel to start reading the blocks after the one at `offset`, so the device works
// while the current block is hashed.
inline constexpr qint64 readAheadBytes = 4 * blockSize;
void readAhead(int fd, qint64 offset);

// The SHA-256 of a file's content, read in blocks with the stop flag checked before the first
// and after every block. `fromDevice` drops the file's cached pages first so the device is read.
// Links are never followed. Throws SystemError or the `cancelled` Failure.
QByteArray hashFile(const QString &path, const Control &control, bool fromDevice,
                    const std::function<void(qint64)> &onBlock = {});
// The same for a file already open for reading.
QByteArray hashOpenFile(int fd, const Control &control, bool fromDevice,
                        const std::function<void(qint64)> &onBlock = {});

} // namespace ripwell::LibraryMove::detail
