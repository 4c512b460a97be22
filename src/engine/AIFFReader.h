#pragma once

#include "engine/TrackReader.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <stop_token>

namespace ripwell {

// Reads one track file of an audio-CD volume: AIFF, or AIFC with uncompressed big-endian ("NONE")
// or little-endian ("sowt") samples, 2 channels of 16 bits. The file stays open for the reader's
// life; the page cache is told to drop what was read, so a second pass over the track reaches the
// drive again instead of being answered from memory.
class AIFFReader : public TrackReader {
public:
    // One positioned read: bytes read, 0 at the end of the file, or the negated error number.
    using ReadFunction = std::function<qint64(int descriptor, void *destination, qint64 count, qint64 offset)>;

    // The default read function: one pread() of the descriptor.
    static qint64 preadFunction(int descriptor, void *destination, qint64 count, qint64 offset);

    // Opens the file read-only and parses its header, both as timed attempts. Only a regular file
    // is read: a FIFO, folder or device is notAIFF. Throws ReadError (openFailed, notAIFF,
    // unsupportedFormat, timedOut at 0) or CancellationError; nothing stays open on failure.
    explicit AIFFReader(const QUrl &url, ReadFunction readFunction = preadFunction,
                        double timeout = defaultTimeoutSeconds, std::stop_token stop = {});
    ~AIFFReader() override;

    AIFFReader(const AIFFReader &) = delete;
    AIFFReader &operator=(const AIFFReader &) = delete;

    qint64 dataLength() const override { return m_dataLength; }
    qint64 failedReads() const override { return m_failedReads; }
    qint64 read(std::span<char> into, qint64 at, std::stop_token stop = {}) override;
    // Drops the whole file from the page cache.
    void startPass() override;

    // File offset of the first audio byte.
    qint64 dataOffset() const { return m_dataOffset; }
    // True for AIFF and AIFC "NONE", false for AIFC "sowt".
    bool isBigEndian() const { return m_isBigEndian; }
    int descriptor() const;
    double timeout() const { return m_timeout; }

private:
    struct Descriptor;

    void parseHeader(const std::stop_token &stop);
    // A header read: no retry, and a failed read counts as no bytes.
    qint64 headerRead(char *destination, qint64 count, qint64 offset, const std::stop_token &stop);

    std::shared_ptr<Descriptor> m_descriptor;
    double m_timeout;
    qint64 m_dataLength = 0;
    qint64 m_dataOffset = 0;
    qint64 m_failedReads = 0;
    bool m_isBigEndian = true;
};

} // namespace ripwell
