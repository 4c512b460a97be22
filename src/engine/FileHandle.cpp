#include "engine/FileHandle.h"

#include "engine/Error.h"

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
        .arg(QFileInfo(path).fileName(), QString::fromLatin1(what),
             QString::fromLocal8Bit(std::strerror(errnoValue)));
}

WritableFile::~WritableFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

WritableFile::WritableFile(WritableFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

WritableFile &WritableFile::operator=(WritableFile &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void WritableFile::fail(int errnoValue, const char *what) const
{
    throw FileError(errnoValue, m_path, fileErrorMessage(m_path, errnoValue, what));
}

quint64 WritableFile::seek(quint64 offset)
{
    if (m_fd < 0)
        fail(EBADF, "written");
    const off_t result = ::lseek(m_fd, off_t(offset), SEEK_SET);
    if (result < 0)
        fail(errno, "written");
    return quint64(result);
}

quint64 WritableFile::seekToEnd()
{
    if (m_fd < 0)
        fail(EBADF, "written");
    const off_t result = ::lseek(m_fd, 0, SEEK_END);
    if (result < 0)
        fail(errno, "written");
    return quint64(result);
}

quint64 WritableFile::offset() const
{
    if (m_fd < 0)
        fail(EBADF, "read");
    const off_t result = ::lseek(m_fd, 0, SEEK_CUR);
    if (result < 0)
        fail(errno, "read");
    return quint64(result);
}

void WritableFile::write(const char *data, qint64 length)
{
    if (m_fd < 0)
        fail(EBADF, "written");
    while (length > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "written");
        }
        if (n == 0)
            fail(EIO, "written");
        data += n;
        length -= n;
    }
}

void WritableFile::synchronize()
{
    if (m_fd < 0)
        fail(EBADF, "written");
    if (::fsync(m_fd) != 0)
        fail(errno, "written");
}

void WritableFile::close()
{
    if (m_fd < 0)
        return;
    const int fd = std::exchange(m_fd, -1);
    // The descriptor is gone after close() whatever it answers, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno, "written");
}

WritableFile openFileHandleForWriting(const QUrl &fileURL)
{
    const QString path = fileURL.toLocalFile();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        throw FileError(e, path, fileErrorMessage(path, e, "opened"));
    }
    return WritableFile(fd, path);
}

} // namespace ripwell
