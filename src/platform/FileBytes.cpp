#include "platform/FileBytes.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

namespace ripwell {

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

std::optional<QByteArray> readUpTo(int fd, qint64 expectedSize, qint64 maxSize)
{
    // One byte past the expected size, so that the end of the file shows without another buffer.
    QByteArray bytes(qsizetype(std::clamp<qint64>(expectedSize, 0, maxSize) + 1), Qt::Uninitialized);
    prefault(bytes);
    qint64 done = 0;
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
            const int error = errno;
            bytes.clear();
            errno = error;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // Nothing written and no error told: say so, as the callers report errno.
            errno = EIO;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

} // namespace ripwell
