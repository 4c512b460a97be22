#include "engine/AIFFReader.h"

#include "platform/LocalPaths.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

constexpr qint64 kFileHeaderSize = 12;
// The most chunks walked before the sound chunk.
constexpr int kMaxChunksBeforeSound = 1000;

// A chunk header and enough of its body for "COMM" of an AIFC file.
constexpr qint64 kChunkProbeSize = 30;

quint32 bigEndian32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint16 bigEndian16(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint16((b[0] << 8) | b[1]);
}

bool isTag(const char *p, const char *tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

} // namespace

// The track file, shared with the reader's worker threads, including an abandoned one still in
// its call: it is opened by the first attempt, on a worker, so that a file that blocks its open
// holds up no caller, and closed when the reader and the last of them are gone.
struct AIFFReader::Descriptor {
    explicit Descriptor(QByteArray path) : path(std::move(path)) { }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // 0 once open, else the negated error number; ENODEV for anything but a regular file.
    int open()
    {
        std::lock_guard lock(mutex);
        if (fd >= 0)
            return 0;
        // Not waiting: opening a FIFO would block until a writer comes, which may be never.
        const int opened = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened < 0)
            return -errno;
        struct stat info;
        if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(opened);
            return -ENODEV;
        }
        ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
        // Linux has no per-descriptor switch for the page cache. Direct I/O would need
        // block-aligned offsets and lengths, which neither the track's data offset nor the
        // readers' contract give, so the cache is instead told to drop the file now, each range
        // once it has been read and the whole file before every pass.
        ::posix_fadvise(opened, 0, 0, POSIX_FADV_DONTNEED);
        fd = opened;
        return 0;
    }

    const QByteArray path;
    std::mutex mutex;
    std::atomic<int> fd{-1};
};

qint64 AIFFReader::preadFunction(int descriptor, void *destination, qint64 count, qint64 offset)
{
    const ssize_t result = ::pread(descriptor, destination, size_t(count), off_t(offset));
    return result < 0 ? -qint64(errno) : qint64(result);
}

AIFFReader::AIFFReader(const QUrl &url, ReadFunction readFunction, double timeout, std::stop_token stop)
    : m_timeout(timeout)
{
    m_descriptor = std::make_shared<Descriptor>(encodedPath(localPath(url)));
    setSource([descriptor = m_descriptor, readFunction = std::move(readFunction)](char *destination, qint64 count,
                                                                                  qint64 offset) -> qint64 {
        if (const int error = descriptor->open(); error < 0)
            return error;
        const int fd = descriptor->fd;
        if (count == 0)
            return 0;
        const qint64 result = readFunction(fd, destination, count, offset);
        if (result > 0)
            ::posix_fadvise(fd, off_t(offset), off_t(result), POSIX_FADV_DONTNEED);
        return result;
    });

    // The open is an attempt of its own, timed and cancellable like a read. A failure below
    // leaves the constructor by an exception; the descriptor closes with the last owner (a call
    // that hung still holds it until it returns).
    char none = 0;
    if (const qint64 opened = timedRead(&none, 0, 0, m_timeout, 0.0, stop); opened < 0) {
        if (opened == -ENODEV)
            throw ReadError::notAIFF();
        throw ReadError::openFailed(int(-opened));
    }
    parseHeader(stop);
}

AIFFReader::~AIFFReader() = default;

int AIFFReader::descriptor() const
{
    return m_descriptor->fd;
}

void AIFFReader::startPass()
{
    // Whatever an earlier pass (or anyone else) left in the page cache would answer this pass's
    // reads in place of the drive, and a verification would compare the cache with itself.
    if (const int fd = m_descriptor->fd; fd >= 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

qint64 AIFFReader::headerRead(char *destination, qint64 count, qint64 offset, const std::stop_token &stop)
{
    const qint64 result = timedRead(destination, count, offset, m_timeout, 0.0, stop);
    return std::max<qint64>(result, 0);
}

void AIFFReader::parseHeader(const std::stop_token &stop)
{
    char header[kFileHeaderSize];
    if (headerRead(header, kFileHeaderSize, 0, stop) < kFileHeaderSize || !isTag(header, "FORM"))
        throw ReadError::notAIFF();
    bool isAIFC;
    if (isTag(header + 8, "AIFC"))
        isAIFC = true;
    else if (isTag(header + 8, "AIFF"))
        isAIFC = false;
    else
        throw ReadError::notAIFF();

    qint64 position = kFileHeaderSize;
    bool seenCOMM = false;
    qint64 frameCount = 0;
    char chunk[kChunkProbeSize];
    for (int chunks = 0;; ++chunks) {
        // A track file has a few chunks before its sound; each costs a timed read, so one with
        // many more is refused rather than walked for minutes.
        if (chunks == kMaxChunksBeforeSound)
            throw ReadError::unsupportedFormat();
        const qint64 got = headerRead(chunk, kChunkProbeSize, position, stop);
        if (got < 8)
            throw ReadError::notAIFF();
        const qint64 size = bigEndian32(chunk + 4);

        if (isTag(chunk, "COMM")) {
            if (got < 16 || seenCOMM)
                throw ReadError::unsupportedFormat();
            seenCOMM = true;
            const quint16 channels = bigEndian16(chunk + 8);
            frameCount = bigEndian32(chunk + 10);
            const quint16 sampleSize = bigEndian16(chunk + 14);
            if (channels != 2 || sampleSize != 16)
                throw ReadError::unsupportedFormat();
            if (isAIFC) {
                if (got < 30)
                    throw ReadError::unsupportedFormat();
                if (isTag(chunk + 26, "sowt"))
                    m_isBigEndian = false;
                else if (isTag(chunk + 26, "NONE"))
                    m_isBigEndian = true;
                else
                    throw ReadError::unsupportedFormat();
            } else {
                m_isBigEndian = true;
            }
        } else if (isTag(chunk, "SSND")) {
            if (!seenCOMM || got < 12 || size < 8)
                throw ReadError::unsupportedFormat();
            const qint64 offset = bigEndian32(chunk + 8);
            // 64-bit arithmetic: a sample offset larger than the chunk must give a negative
            // length, not a huge unsigned one.
            const qint64 length = std::min(size - offset - 8, frameCount * bytesPerFrame);
            if (length < 0)
                throw ReadError::unsupportedFormat();
            m_dataLength = length;
            m_dataOffset = position + 16 + offset;
            return;
        }
        position += 8 + size + (size % 2);
    }
}

qint64 AIFFReader::read(std::span<char> into, qint64 at, std::stop_token stop)
{
    return readFrames(into, at, m_dataLength, m_dataOffset, m_isBigEndian, m_timeout, m_failedReads, stop);
}

} // namespace ripwell
