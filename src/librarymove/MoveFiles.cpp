#include "librarymove/MoveFiles.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace ripwell::LibraryMove::detail {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString decoded(const char *path)
{
    return QFile::decodeName(path);
}

QString errorText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

std::optional<struct stat> lstatPath(const QString &path)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::optional<struct stat> statPath(const QString &path)
{
    struct stat st {};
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

QString joined(const QString &root, const QString &relative)
{
    if (relative.isEmpty())
        return root;
    if (root.endsWith(QLatin1Char('/')))
        return root + relative;
    return root + QLatin1Char('/') + relative;
}

QString standardPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

std::optional<QStringList> listNames(const QString &folder)
{
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    errno = 0;
    while (dirent *item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        names.append(decoded(item->d_name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return std::nullopt;
    return names;
}

bool isHousekeepingItem(const QString &folder, const QString &name)
{
    if (!isHousekeepingName(name))
        return false;
    const auto st = lstatPath(joined(folder, name));
    return st && S_ISREG(st->st_mode);
}

bool isCaseInsensitiveFileSystem(const QString &path)
{
    struct statfs fs {};
    if (::statfs(encoded(path).constData(), &fs) != 0)
        return false;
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

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::update(const char *data, qint64 length)
{
    EVP_DigestUpdate(m_context, data, size_t(length));
}

QByteArray Sha256::finalize()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

char *blockBuffer(int which)
{
    // Page-aligned so the kernel can move whole pages.
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    thread_local std::unique_ptr<char, Free> buffers[2] = {
        std::unique_ptr<char, Free>(static_cast<char *>(std::aligned_alloc(4096, blockSize))),
        std::unique_ptr<char, Free>(static_cast<char *>(std::aligned_alloc(4096, blockSize))),
    };
    return buffers[which & 1].get();
}

BlockHasher::BlockHasher() : m_worker([this] { run(); }) {}

BlockHasher::~BlockHasher()
{
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void BlockHasher::waitIdle(std::unique_lock<std::mutex> &lock)
{
    m_changed.wait(lock, [this] { return m_block == nullptr; });
}

void BlockHasher::reset()
{
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    m_digest.reset();
}

void BlockHasher::update(const char *data, qint64 length)
{
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        if (!m_digest)
            m_digest.emplace();
        m_block = data;
        m_length = length;
    }
    m_changed.notify_all();
}

QByteArray BlockHasher::finish()
{
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    if (!m_digest)
        m_digest.emplace();
    const QByteArray digest = m_digest->finalize();
    m_digest.reset();
    return digest;
}

void BlockHasher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_block != nullptr || m_quit; });
        if (m_block == nullptr)
            return;
        const char *block = m_block;
        const qint64 length = m_length;
        lock.unlock();
        m_digest->update(block, length); // only this thread touches the digest while a block is out
        lock.lock();
        m_block = nullptr;
        m_changed.notify_all();
    }
}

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

void writeAll(int fd, const char *data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, size_t(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError{errno};
        }
        done += n;
    }
}

BlockHasher &hasher()
{
    thread_local BlockHasher instance;
    return instance;
}

void readAhead(int fd, qint64 offset)
{
    ::posix_fadvise(fd, offset + blockSize, readAheadBytes, POSIX_FADV_WILLNEED);
}

QByteArray hashFile(const QString &path, const Control &control, bool fromDevice,
                    const std::function<void(qint64)> &onBlock)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw SystemError{errno};
    FdCloser closer(fd);
    if (fromDevice)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    BlockHasher &digest = hasher();
    digest.reset();
    control.check();
    for (qint64 offset = 0, block = 0;; ++block) {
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

FdCloser::~FdCloser()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FdCloser::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

} // namespace ripwell::LibraryMove::detail
