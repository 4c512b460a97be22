#include "library/WholeFile.h"

#include "platform/LocalPaths.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

} // namespace

int openRegularFileForReading(const QString &path, struct stat *st)
{
    // Without blocking, so that a FIFO of that name cannot stop the reader before it is refused.
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat own;
    struct stat &attributes = st ? *st : own;
    if (::fstat(fd, &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Maps the pages of a large buffer in one call before it is written: a page first touched by the
// read would cost an exception of its own, and a library index is hundreds of them. Where the
// system cannot, the pages come one at a time as before.
void prefault(QByteArray &buffer)
{
    constexpr qsizetype worthIt = 256 * 1024;
    if (buffer.size() < worthIt)
        return;
    const auto pageSize = quintptr(::sysconf(_SC_PAGESIZE));
    const auto begin = quintptr(buffer.data());
    const quintptr first = (begin + pageSize - 1) & ~(pageSize - 1);
    const quintptr last = (begin + quintptr(buffer.size())) & ~(pageSize - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), size_t(last - first), MADV_POPULATE_WRITE);
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString &path, qint64 maxSize)
{
    struct stat st;
    const int fd = openRegularFileForReading(path, &st);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (st.st_size <= maxSize) {
        // The size may change while it is read: at most one byte past the limit is taken, which
        // tells a file that grew too large from one that did not.
        QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        prefault(bytes);
        qint64 done = 0;
        bool failed = false;
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() > maxSize)
                    break;
                bytes.resize(std::min<qint64>(maxSize + 1, bytes.size() * 2 + 4096));
            }
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        if (!failed && done <= maxSize) {
            bytes.resize(done);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

bool writeFileAtomically(const QString &path, const QByteArray &content, bool synced)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return false;
    const QString folder = slash > 0 ? path.left(slash) : slash == 0 ? QStringLiteral("/") : QStringLiteral(".");
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeFileAtomically(fd, name, content, synced);
    ::close(fd);
    return written;
}

bool writeFileAtomically(int folder, const QString &name, const QByteArray &content, bool synced)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    // A fresh name that did not exist before (O_EXCL never follows a link either), so nothing
    // else is ever opened for writing.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = encodedPath(QLatin1Char('.') + name + QLatin1Char('.')
                                + QString::number(QRandomGenerator::global()->generate64(), 36));
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, content.constData(), content.size()) && (!synced || ::fsync(fd) == 0);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::renameat(folder, temporary.constData(), folder, encodedPath(name).constData()) != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return false;
    }
    return true;
}

bool isTemporaryNameOf(const QString &name, bool (*isFinalName)(const QString &))
{
    // "." + the final name + "." + up to 13 digits of base 36, as writeFileAtomically makes them.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (!name.startsWith(QLatin1Char('.')) || dot < 2 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 13)
        return false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return isFinalName(name.mid(1, dot - 1));
}

void syncFileSystemOf(const QString &folder)
{
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

} // namespace ripwell
