/*
 * Presents one disc track as a seekable WAV byte stream. Opening parses the address, creates the
 * track reader and builds the header from the reader's data length, so the reader has to exist
 * first. Each read then maps the device position onto header bytes, audio bytes or both, and
 * widens the audio part to whole frames. Exceptions from the reader end here as an error string
 * and a failed return value.
 */
#include "playback/DriveTrackDevice.h"

#include "engine/AudioDisc.h"
#include "engine/DriveReader.h"
#include "engine/TrackReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <span>

namespace ripwell {

DriveTrackDevice::DriveTrackDevice(QUrl trackURL, double duration, QObject *parent)
    : QIODevice(parent), m_url(std::move(trackURL)), m_duration(duration)
{
}

// Defined here because the header only forward-declares TrackReader, and the unique_ptr needs the
// complete type to delete it.
DriveTrackDevice::~DriveTrackDevice() = default;

QByteArray DriveTrackDevice::wavHeader(qint64 dataLength)
{
    // Capped so that 36 + data, the RIFF size written below, still fits in 32 bits.
    const quint32 data = static_cast<quint32>(std::min<qint64>(dataLength, 0xFFFFFFFFLL - 36));
    QByteArray header(headerSize, '\0');
    char *p = header.data();
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, p + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, p + at); };
    std::memcpy(p, "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);                                   // size of the format chunk
    put16(20, 1);                                    // integer PCM
    put16(22, 2);                                    // stereo
    put32(24, 44100);                                // frames per second
    put32(28, quint32(TrackReader::bytesPerSecond)); // bytes per second
    put16(32, quint16(TrackReader::bytesPerFrame));  // bytes per frame
    put16(34, 16);                                   // bits per sample
    std::memcpy(p + 36, "data", 4);
    put32(40, data);
    return header;
}

bool DriveTrackDevice::open(OpenMode mode)
{
    if (mode & WriteOnly) {
        setErrorString(QStringLiteral("A disc track cannot be written."));
        return false;
    }
    const std::optional<DriveTrackAddress> address = DriveTrackAddress::fromURL(m_url);
    if (!address) {
        setErrorString(QStringLiteral("Not a disc track: %1").arg(m_url.toDisplayString()));
        return false;
    }
    try {
        AudioDisc::Track track;
        track.number = address->number;
        track.duration = m_duration;
        track.fileURL = m_url;
        m_reader = makeTrackReader(track, {}, readTimeoutSeconds);
    } catch (const Error &error) {
        setErrorString(error.message());
        return false;
    }
    // Kept for the whole session, so reads of the first 44 bytes never touch the drive.
    m_header = wavHeader(m_reader->dataLength());
    // Unbuffered, so that pos() in readData is exactly where the player asked to read.
    return QIODevice::open(mode | Unbuffered);
}

void DriveTrackDevice::close()
{
    // The base class closes first, while the reader still exists; afterwards size() is 0.
    QIODevice::close();
    m_reader.reset();
}

qint64 DriveTrackDevice::size() const
{
    return m_reader ? headerSize + m_reader->dataLength() : 0;
}

qint64 DriveTrackDevice::readData(char *data, qint64 maxSize)
{
    if (!m_reader)
        return -1;
    qint64 at = pos();
    qint64 placed = 0;
    // A read may straddle the header's end: at 40 with 100 bytes wanted, 4 come from the header
    // and up to 96 from the audio.
    if (at < headerSize) {
        const qint64 count = std::min(maxSize, headerSize - at);
        std::memcpy(data, m_header.constData() + at, size_t(count));
        placed += count;
        at += count;
    }
    const qint64 audioEnd = m_reader->dataLength();
    qint64 audioAt = at - headerSize;
    const qint64 wanted = std::min(maxSize - placed, audioEnd - audioAt);
    if (wanted <= 0)
        return placed;
    // The reader deals in whole 4-byte frames; a request that starts or ends inside one is read
    // through a buffer of whole frames.
    const qint64 first = audioAt - audioAt % TrackReader::bytesPerFrame;
    // With 4-byte frames, 5 bytes wanted at audio offset 6 give first 4, skip 2 and length 8.
    const qint64 skip = audioAt - first;
    const qint64 length =
        (skip + wanted + TrackReader::bytesPerFrame - 1) / TrackReader::bytesPerFrame * TrackReader::bytesPerFrame;
    // Only ever grows, so later reads reuse the allocation.
    if (m_buffer.size() < length)
        m_buffer.resize(length);
    qint64 got = 0;
    try {
        got = m_reader->read(std::span<char>(m_buffer.data(), size_t(length)), first);
    } catch (const Error &error) {
        setErrorString(error.message());
        // Header bytes already copied are still delivered; the next read starts in the audio and
        // reports a failure itself.
        return placed > 0 ? placed : -1;
    }
    // The reader may return less than asked, even less than skip, hence the lower bound of 0.
    const qint64 usable = std::clamp<qint64>(got - skip, 0, wanted);
    std::memcpy(data + placed, m_buffer.constData() + skip, size_t(usable));
    return placed + usable;
}

qint64 DriveTrackDevice::writeData(const char *, qint64)
{
    return -1;
}

} // namespace ripwell
