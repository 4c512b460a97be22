// The file-system helpers of the move: system calls, paths, folder listings, the folder tree opened
// by descriptors, housekeeping items, block reads and writes, and hashing a file.

#include "librarymove/MoveFiles.h"

#include "engine/FileHandle.h"

#include <QDir>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ripwell::LibraryMove::detail {

// One instance for the whole process, built on the first call, so whatever a caller changes
// through the reference is seen by every later caller.
SystemCalls &systemCalls()
{
    static SystemCalls calls;
    return calls;
}

QByteArray encoded(const QString &path)
{
    return encodedPath(path);
}

QString decoded(const char *path)
{
    return decodedPath(path);
}

QString decoded(const QByteArray &path)
{
    return decodedPath(path);
}

QString shown(const QString &name)
{
    return shownName(name);
}

QString errorText(int errnoValue)
{
    // strerror answers in the encoding of the current locale, hence the local 8-bit conversion.
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

// Describes the last component itself, even when it is a symbolic link; statPath() describes what
// the link leads to. Both give nullopt on any failure, so a caller cannot tell a missing path from
// an unreadable one by the result alone.
std::optional<struct stat> lstatPath(const QString &path)
{
    struct stat st { };
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::optional<struct stat> statPath(const QString &path)
{
    struct stat st { };
    if (::stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

static FileTime fromTimespec(const struct timespec &ts)
{
    return FileTime(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

FileTime modifiedTime(const struct stat &st)
{
    return fromTimespec(st.st_mtim);
}

FileTime changeTime(const struct stat &st)
{
    return fromTimespec(st.st_ctim);
}

// The change time is part of the identity because a program can set the modification time back
// after a rewrite, while the kernel moves the change time forward on its own.
CopyIdentity identityOf(const struct stat &st)
{
    return CopyIdentity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), modifiedTime(st), changeTime(st)};
}

// "/lib" and "a/b" give "/lib/a/b", "/" and "a" give "/a" without a doubled slash, and an empty
// relative path gives the root unchanged.
QString joined(const QString &root, const QString &relative)
{
    if (relative.isEmpty())
        return root;
    if (root.endsWith(QLatin1Char('/')))
        return root + relative;
    return root + QLatin1Char('/') + relative;
}

// Meant for absolute paths: "/a/b" gives "/a", while "/a" has its slash at 0 and gives "/". A path
// with no slash at all also gives "/".
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The names in the folder open as `fd`, which is taken over and closed.
static std::optional<QStringList> namesOf(int fd)
{
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QStringList names;
    // readdir returns null both at the end of the folder and on an error; only errno tells them
    // apart, so it is cleared before the loop.
    errno = 0;
    while (dirent *item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        names.append(decoded(item->d_name));
    }
    // Saved before closedir, which may change errno. A listing that broke off halfway is dropped
    // as a whole, so a caller never takes a partial list for a complete one.
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return std::nullopt;
    return names;
}

std::optional<QStringList> listNames(const QString &folder)
{
    return namesOf(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<QStringList> listNamesAt(int folder)
{
    // A descriptor of its own, since the listing closes the one it reads.
    return namesOf(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// "a/b/c" gives {"a/b", "c"} and "c" gives {"", "c"}; the empty folder is what openFolder() takes
// to mean the top.
std::pair<QString, QString> splitLast(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), relative};
    return {relative.left(slash), relative.mid(slash + 1)};
}

// A failed open is not reported here: its errno is kept, and each later openFolder() call fails
// with it. The top itself may be reached through a link, as O_NOFOLLOW is used only for the
// folders below it.
FolderTree::FolderTree(QString top) : m_top(std::move(top))
{
    m_topFd = ::open(encoded(m_top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_topFd < 0)
        m_topErrno = errno;
}

FolderTree::~FolderTree()
{
    if (m_openFd >= 0)
        ::close(m_openFd);
    if (m_topFd >= 0)
        ::close(m_topFd);
}

// Walks down from the top one component at a time, each opened relative to its parent's
// descriptor, so no link below the top is followed. The returned descriptor belongs to the tree:
// callers must not close it, and the next call closes it unless it is the top. On failure the
// result is -1 with errno set. With `create`, missing folders are made and each new one is
// reported by its full path.
int FolderTree::openFolder(const QString &relative, const std::function<void(const QString &)> &create)
{
    if (m_openFd >= 0) {
        ::close(m_openFd);
        m_openFd = -1;
    }
    if (m_topFd < 0) {
        errno = m_topErrno;
        return -1;
    }
    if (relative.isEmpty())
        return m_topFd;
    int fd = m_topFd;
    QString path = m_top;
    for (const QString &component : relative.split(QLatin1Char('/'))) {
        const QByteArray name = encoded(component);
        path = joined(path, component);
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Here next is -1. It stays so when the folder was made, or when EEXIST shows that another
        // process made it first, and the open is then tried again. Any other mkdirat error sets
        // -2, which skips the retry and keeps that error in errno.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name.constData(), 0777) == 0)
                create(path);
            else if (errno != EEXIST)
                next = -2;
            if (next == -1)
                next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Kept aside because the fstatat and close below can overwrite errno.
            int error = errno;
            struct stat st { };
            // With O_DIRECTORY and O_NOFOLLOW together, a link can be refused as ENOTDIR, just
            // like a plain file. Looking at the item itself settles it: ELOOP for a link, ENOTDIR
            // for anything else.
            if ((error == ELOOP || error == ENOTDIR) && ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            if (fd != m_topFd)
                ::close(fd);
            errno = error;
            return -1;
        }
        // The parent is needed only until its child is open. The top stays open for the life of
        // the tree.
        if (fd != m_topFd)
            ::close(fd);
        fd = next;
    }
    m_openFd = fd;
    m_openRelative = relative;
    return fd;
}

// Looks an item up without following links or creating folders. The folder descriptor and encoded
// name it returns can be passed together to the *at system calls, but only until the next
// openFolder() or item() call on this tree, which closes that descriptor unless it is the top.
FolderTree::Item FolderTree::item(const QString &relative)
{
    Item found;
    const auto [folder, name] = splitLast(relative);
    found.name = encoded(name);
    found.folder = openFolder(folder);
    if (found.folder < 0) {
        found.errnoValue = errno;
        // A link among the parent folders counts as throughLink, the same kind an item that is
        // itself a link gets below. A parent that is absent or is not a folder means the item
        // cannot exist, so it is missing rather than failed.
        found.kind = errno == ELOOP                 ? Item::throughLink
            : (errno == ENOENT || errno == ENOTDIR) ? Item::missing
                                                    : Item::failed;
        return found;
    }
    if (::fstatat(found.folder, found.name.constData(), &found.st, AT_SYMLINK_NOFOLLOW) != 0) {
        found.errnoValue = errno;
        found.kind = (errno == ENOENT || errno == ENOTDIR) ? Item::missing : Item::failed;
        return found;
    }
    found.kind = S_ISLNK(found.st.st_mode) ? Item::throughLink : Item::present;
    return found;
}

// Whether the file open as `fd` begins as an AppleDouble companion does (00 05 16 07).
static bool beginsAsAppleDouble(int fd)
{
    if (fd < 0)
        return false;
    const FileHandle file(fd, QString());
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    static constexpr unsigned char magic[] = {0x00, 0x05, 0x16, 0x07};
    unsigned char head[sizeof magic] = {};
    try {
        // A file shorter than four bytes gives a short count and is no companion. A read error
        // also answers false, so a file that cannot be checked is not taken for housekeeping.
        return readBlock(fd, reinterpret_cast<char *>(head), sizeof head) == qint64(sizeof head)
            && std::memcmp(head, magic, sizeof magic) == 0;
    } catch (const SystemError &) {
        return false;
    }
}

// A "._" name is only a name: the system's companions of copied files carry it, and so may a
// file of the user's. Only what the file holds tells them apart.
static constexpr int housekeepingOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool isHousekeepingItem(const QString &folder, const QString &name)
{
    // Most names are not housekeeping: the folder is opened only for those that are.
    if (!isHousekeepingName(name))
        return false;
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const FileHandle opened(fd, folder);
    return isHousekeepingItemAt(fd, name);
}

// The name must match and the item must be a regular file, not a link or folder. Names starting
// with "._" must also pass the content check; the other housekeeping names are accepted as they
// are.
bool isHousekeepingItemAt(int folder, const QString &name)
{
    if (!isHousekeepingName(name))
        return false;
    const QByteArray bytes = encoded(name);
    struct stat st { };
    if (::fstatat(folder, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!name.startsWith(QLatin1String("._")))
        return true;
    return beginsAsAppleDouble(::openat(folder, bytes.constData(), housekeepingOpenFlags));
}

// Device and inode catch the entry's own file, also under another hard link. Otherwise the path is
// resolved through all its links and tested for lying inside the library. A path that cannot be
// resolved, such as a dangling link, counts as not reaching it.
bool reachesLibraryFile(const QString &path, const QString &libraryRoot, const Entry &entry)
{
    const auto st = statPath(path);
    if (!st)
        return false;
    if (quint64(st->st_dev) == entry.device && quint64(st->st_ino) == entry.inode)
        return true;
    // Given a null buffer, realpath allocates the result itself, so it has to be released with
    // free.
    char *real = ::realpath(encoded(path).constData(), nullptr);
    if (!real)
        return false;
    const QString resolved = decoded(real);
    std::free(real);
    return isInside(resolved, libraryRoot);
}

Failure conflictAt(const QString &path, const QString &libraryRoot, const Entry &entry)
{
    if (reachesLibraryFile(path, libraryRoot, entry))
        return Failure(FailureCode::libraryFileThroughLink, entry.relativePath);
    return Failure(FailureCode::conflict, entry.relativePath);
}

// Decided by file system type alone. Any type not listed, and any path statfs fails on, counts as
// case-sensitive.
bool isCaseInsensitiveFileSystem(const QString &path)
{
    struct statfs fs { };
    if (::statfs(encoded(path).constData(), &fs) != 0)
        return false;
    // f_type is signed on common platforms; where it is 32 bits wide, 0xFF534D42 would arrive
    // negative, and the cast makes it match its label again.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44UL:     // FAT
    case 0x2011BAB0UL: // exFAT
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
        return true;
    default:
        return false;
    }
}

namespace {

// The two block buffers of a thread and the hasher that reads them. The hasher is declared after
// the buffers so that, when the thread ends, it is stopped (and waits for the block it holds)
// before the buffers are freed: a copy that failed with a block still being hashed leaves it there.
struct ThreadBlocks {
    // Memory from aligned_alloc must go back through free, not delete.
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    // Page-aligned so the kernel can move whole pages.
    std::unique_ptr<char, Free> buffers[2] = {
        std::unique_ptr<char, Free>(static_cast<char *>(std::aligned_alloc(4096, blockSize))),
        std::unique_ptr<char, Free>(static_cast<char *>(std::aligned_alloc(4096, blockSize))),
    };
    BlockHasher hasher;
};

// Built on a thread's first use and kept until it ends, so threads share neither buffers nor
// hasher.
ThreadBlocks &threadBlocks()
{
    thread_local ThreadBlocks blocks;
    return blocks;
}

} // namespace

// Only the lowest bit counts, so blocks 0, 1, 2, 3 use buffers 0, 1, 0, 1. A block handed to the
// hasher is thus left alone while the next one is read.
char *blockBuffer(int which)
{
    return threadBlocks().buffers[which & 1].get();
}

// One read may return less than asked, so it repeats until the block is full. A result below
// `length` therefore means the end of the file, and 0 means nothing was left. Errors other than an
// interrupted call are thrown as SystemError.
qint64 readBlock(int fd, char *buffer, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, size_t(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError{errno};
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

BlockHasher &hasher()
{
    return threadBlocks().hasher;
}

void readAhead(int fd, qint64 offset)
{
    ::posix_fadvise(fd, offset + blockSize, readAheadBytes, POSIX_FADV_WILLNEED);
}

// A link as the last component is refused, not followed: the open fails and its errno is thrown as
// SystemError.
QByteArray hashFile(const QString &path, const Control &control, bool fromDevice,
                    const std::function<void(qint64)> &onBlock)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw SystemError{errno};
    const FileHandle file(fd, path);
    return hashOpenFile(fd, control, fromDevice, onBlock);
}

// Reads from the descriptor's current position, so it must stand at the start for a hash of the
// whole file. An empty file never enters update() or onBlock. As the thread's one hasher is used
// throughout, onBlock must not start another hash on the same thread.
QByteArray hashOpenFile(int fd, const Control &control, bool fromDevice, const std::function<void(qint64)> &onBlock)
{
    // Drops cached pages so that the reads come from the device. The kernel drops only pages
    // already written out, so data just copied must be synced before this call.
    if (fromDevice)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    BlockHasher &digest = hasher();
    digest.reset();
    // Lives until the function is left, also when readBlock throws while the hasher still holds an
    // earlier block.
    const BlockHasher::Settled settled(digest);
    control.check();
    for (qint64 offset = 0, block = 0;; ++block) {
        // Asks for the data after the block about to be read, so the disk can work while this one
        // is read and hashed. The offset serves only this hint; the reads move the descriptor
        // themselves.
        readAhead(fd, offset);
        char *buffer = blockBuffer(int(block));
        const qint64 n = readBlock(fd, buffer, blockSize);
        if (n == 0)
            break;
        offset += n;
        digest.update(buffer, n);
        if (onBlock)
            onBlock(n);
        control.check();
    }
    const QByteArray result = digest.finish();
    if (fromDevice) // what was read back need not stay in memory
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return result;
}

} // namespace ripwell::LibraryMove::detail
