#include "engine/AIFFReader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

constexpr qint64 kFileHeaderSize = 12;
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

// The open file, shared with the reader's worker threads, including an abandoned one still in its call: it is closed when the
// reader and the last of them are gone.
struct AIFFReader::Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { ::close(fd); }
    const int fd;
};

qint64 AIFFReader::preadFunction(int descriptor, void *destination, qint64 count, qint64 offset)
{
    const ssize_t result = ::pread(descriptor, destination, size_t(count), off_t(offset));
    return result < 0 ? -qint64(errno) : qint64(result);
}

AIFFReader::AIFFReader(const QUrl &url, ReadFunction readFunction, double timeout, std::stop_token stop)
    : m_timeout(timeout)
{
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ReadError::openFailed(errno);
    m_descriptor = std::make_shared<Descriptor>(fd);

    // Linux has no per-descriptor switch for the page cache. Direct I/O would need block-aligned
    // offsets and lengths, which neither the track's data offset nor the readers' contract give,
    // so the cache is instead told to drop the file now and each range once it has been read.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    setSource([descriptor = m_descriptor, readFunction = std::move(readFunction)](char *destination, qint64 count,
                                                                               qint64 offset) {
        const qint64 result = readFunction(descriptor->fd, destination, count, offset);
        if (result > 0)
            ::posix_fadvise(descriptor->fd, off_t(offset), off_t(result), POSIX_FADV_DONTNEED);
        return result;
    });

    // A failure below leaves the constructor by an exception; the descriptor closes with the
    // last owner (a header read that hung still holds it until it returns).
    parseHeader(stop);
}

AIFFReader::~AIFFReader() = default;

int AIFFReader::descriptor() const
{
    return m_descriptor->fd;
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
    for (;;) {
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
    return readFrames(into, at, m_dataLength, m_dataOffset, m_isBigEndian, m_timeout, m_failedReads,
                      stop);
}

} // namespace ripwell
