/*
 * Wraps POSIX file descriptors so that a failed open, seek, write or close becomes a FileError
 * naming the file. The two open functions hand the caller a FileHandle that owns its descriptor,
 * with -1 marking a handle that is closed or moved from. Writes go through the descriptor's own
 * offset, whereas readExactBytes reads at a given position, leaves that offset alone and answers
 * with an empty optional instead of throwing.
 */
#include "engine/FileHandle.h"

#include "engine/Error.h"
#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

QString fileErrorMessage(const QString &path, int errnoValue, const char *what)
{
    return QStringLiteral("“%1” couldn’t be %2: %3")
        .arg(QFileInfo(path).fileName(), QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errnoValue)));
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
FileHandle::FileHandle(FileHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    // Without this test, assigning a handle to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void FileHandle::fail(int errnoValue, const char *what) const
{
    throw FileError(errnoValue, m_path, fileErrorMessage(m_path, errnoValue, what));
}

quint64 FileHandle::seek(quint64 offset)
{
    if (m_fd < 0)
        fail(EBADF, "written");
    const off_t result = ::lseek(m_fd, off_t(offset), SEEK_SET);
    if (result < 0)
        fail(errno, "written");
    return quint64(result);
}

quint64 FileHandle::seekToEnd()
{
    if (m_fd < 0)
        fail(EBADF, "written");
    const off_t result = ::lseek(m_fd, 0, SEEK_END);
    if (result < 0)
        fail(errno, "written");
    return quint64(result);
}

quint64 FileHandle::offset() const
{
    if (m_fd < 0)
        fail(EBADF, "read");
    const off_t result = ::lseek(m_fd, 0, SEEK_CUR);
    if (result < 0)
        fail(errno, "read");
    return quint64(result);
}

void FileHandle::write(const char *data, qint64 length)
{
    if (m_fd < 0)
        fail(EBADF, "written");
    if (!writeAll(m_fd, data, length))
        fail(errno, "written");
}

void FileHandle::close()
{
    if (m_fd < 0)
        return;
    // The field is cleared before the system call, so that when fail throws, the destructor does
    // not close the same number again; another open may have been given it by then.
    const int fd = std::exchange(m_fd, -1);
    // The descriptor is gone after close() whatever it answers, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno, "written");
}

FileHandle openFileHandleForWriting(const QUrl &fileURL)
{
    const QString path = localPath(fileURL);
    const int fd = ::open(encodedPath(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first because building the message may change it.
        const int e = errno;
        throw FileError(e, path, fileErrorMessage(path, e, "opened"));
    }
    return FileHandle(fd, path);
}

FileHandle openFileHandleForReading(const QUrl &fileURL)
{
    const QString path = localPath(fileURL);
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        throw FileError(e, path, fileErrorMessage(path, e, "opened"));
    }
    return FileHandle(fd, path);
}

std::optional<QByteArray> readExactBytes(qint64 count, qint64 offset, const FileHandle &handle)
{
    if (count < 0 || offset < 0 || !handle.isOpen())
        return std::nullopt;
    QByteArray data(count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop goes on with the rest: with 10
        // wanted at offset 100 and 4 read, the next call asks for 6 at 104.
        const ssize_t n = ::pread(handle.descriptor(), data.data() + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return std::nullopt; // end of file first
        done += n;
    }
    return data;
}

} // namespace ripwell
