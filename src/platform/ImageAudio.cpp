#include "platform/ImageAudio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

qint64 preadFully(int fd, void *destination, qint64 count, qint64 offset)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, static_cast<char *>(destination) + done, size_t(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

constexpr char kPcmSubformatTail[14] = {0x00, 0x00, 0x00,       0x00, 0x10, 0x00,       char(0x80),
                                        0x00, 0x00, char(0xAA), 0x00, 0x38, char(0x9B), 0x71};

quint32 le32(const uchar *b)
{
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 le16(const uchar *b)
{
    return quint16(b[0] | b[1] << 8);
}

// The size a writer that can't go back to its header (one writing to a pipe) leaves in it: the
// audio runs to the end of the file.
constexpr qint64 kUnknownSize = 0xFFFFFFFF;

// A RIFF/WAVE file: its format chunk must come before its data chunk, and its audio must be PCM
// (plainly, or as the PCM subformat of WAVE_FORMAT_EXTENSIBLE), 16-bit 44,100 Hz stereo, for it to
// be CD audio. Chunks are walked inside the file's bounds, no more than maxChunksBeforeAudio of
// them. The audio is as long as the data chunk's header says, even where the file holds less: a
// copy that stopped short is read up to where it ends, and the track there fails, instead of
// every track seeming whole.
ImageAudio waveAudio(int fd, qint64 size)
{
    ImageAudio audio;
    audio.format = ImageFormat::waveBroken;
    bool haveFormat = false;
    bool pcm = false;
    qint64 offset = 12;
    for (int chunks = 0; offset + 8 <= size; ++chunks) {
        if (chunks == maxChunksBeforeAudio) {
            audio.format = ImageFormat::waveTooManyChunks;
            return audio;
        }
        uchar header[8];
        if (preadFully(fd, header, 8, offset) != 8)
            return audio;
        const QByteArrayView id(reinterpret_cast<const char *>(header), 4);
        const qint64 chunkSize = le32(header + 4);
        const qint64 body = offset + 8;
        if (id == "fmt ") {
            if (chunkSize < 16 || body + 16 > size)
                return audio;
            uchar fmt[40] = {};
            const qint64 wanted = std::min<qint64>({chunkSize, 40, size - body});
            if (preadFully(fd, fmt, wanted, body) != wanted)
                return audio;
            audio.formatTag = le16(fmt);
            audio.channels = le16(fmt + 2);
            audio.sampleRate = le32(fmt + 4);
            audio.blockAlign = le16(fmt + 12);
            audio.bitsPerSample = le16(fmt + 14);
            audio.validBits = audio.bitsPerSample;
            pcm = audio.formatTag == 1;
            if (audio.formatTag == 0xFFFE && wanted >= 40 && le16(fmt + 16) >= 22) {
                audio.validBits = le16(fmt + 18);
                audio.formatTag = le16(fmt + 24);
                pcm = audio.formatTag == 1 && std::memcmp(fmt + 26, kPcmSubformatTail, sizeof kPcmSubformatTail) == 0;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return audio;
            if (!pcm) {
                audio.format = ImageFormat::waveCompressed;
                return audio;
            }
            if (audio.channels != 2 || audio.sampleRate != 44100 || audio.bitsPerSample != 16
                || audio.validBits != 16) {
                audio.format = ImageFormat::waveOtherAudio;
                return audio;
            }
            if (audio.blockAlign != 4) {
                audio.format = ImageFormat::waveWrongFrame;
                return audio;
            }
            audio.format = ImageFormat::wave;
            audio.dataOffset = body;
            const qint64 length = chunkSize == kUnknownSize ? size - body : chunkSize;
            audio.dataBytes = length - length % 4;
            return audio;
        }
        // Chunks are padded to an even length.
        offset = body + chunkSize + (chunkSize & 1);
    }
    return audio;
}

} // namespace

qint64 readImage(const std::vector<ImageSegment> &segments, char *destination, qint64 count, qint64 byteOffset)
{
    qint64 done = 0;
    for (const ImageSegment &segment : segments) {
        if (done == count)
            break;
        const qint64 at = byteOffset + done;
        if (at >= segment.discEnd() || at < segment.discStart)
            continue;
        const qint64 within = at - segment.discStart;
        const qint64 length = std::min(count - done, segment.discEnd() - at);
        // What the file holds of it, then the silence that fills out its last sector.
        const qint64 fromFile = std::clamp<qint64>(segment.dataBytes - within, 0, length);
        if (fromFile > 0) {
            // Big-endian samples are read from an even byte, so each is swapped whole.
            const qint64 first = segment.bigEndian ? within & ~qint64(1) : within;
            const qint64 last = segment.bigEndian ? std::min(segment.dataBytes, (within + fromFile + 1) & ~qint64(1))
                                                  : within + fromFile;
            std::vector<char> swapped;
            char *into = destination + done;
            if (segment.bigEndian) {
                swapped.resize(size_t(last - first));
                into = swapped.data();
            }
            const qint64 got = preadFully(segment.fd, into, last - first, segment.fileOffset + first);
            if (got < 0)
                return done > 0 ? done : got;
            if (segment.bigEndian) {
                for (qint64 i = 0; i + 1 < got; i += 2)
                    std::swap(swapped[size_t(i)], swapped[size_t(i + 1)]);
                const qint64 usable = std::min(got, last - first) - (within - first);
                if (usable > 0)
                    std::memcpy(destination + done, swapped.data() + (within - first),
                                size_t(std::min(usable, fromFile)));
            }
            if (got < last - first) {
                const qint64 usable = std::max<qint64>(0, got - (within - first));
                done += std::min(usable, fromFile);
                return done > 0 ? done : -ENODATA;
            }
            done += fromFile;
        }
        if (length > fromFile) {
            std::memset(destination + done, 0, size_t(length - fromFile));
            done += length - fromFile;
        }
    }
    return done;
}

ImageAudio imageAudio(int fd, const QByteArray &type)
{
    ImageAudio audio;
    struct stat seen { };
    const qint64 size = ::fstat(fd, &seen) == 0 ? qint64(seen.st_size) : 0;
    uchar head[12] = {};
    const qint64 got = preadFully(fd, head, 12, 0);
    auto is = [&](const char *magic, qint64 at = 0) {
        const qint64 length = qint64(std::strlen(magic));
        return got >= at + length && std::memcmp(head + at, magic, size_t(length)) == 0;
    };
    if (is("RIFF") && is("WAVE", 8))
        return waveAudio(fd, size);
    if (is("RF64") && is("WAVE", 8))
        audio.format = ImageFormat::rf64;
    else if (is("RIFX") && is("WAVE", 8))
        audio.format = ImageFormat::rifx;
    else if (is("RIFF") || is("RIFX") || is("RF64"))
        audio.format = ImageFormat::riffOther;
    else if (is("fLaC"))
        audio.format = ImageFormat::flac;
    else if (is("ID3") || (type == "MP3" && got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        audio.format = ImageFormat::mp3;
    else if (is("OggS"))
        audio.format = ImageFormat::ogg;
    else if (is("FORM") && (is("AIFF", 8) || is("AIFC", 8)))
        audio.format = ImageFormat::aiff;
    else if (is("wvpk"))
        audio.format = ImageFormat::wavpack;
    else if (is("MAC "))
        audio.format = ImageFormat::monkeysAudio;
    else if (type == "BINARY" || type.isEmpty())
        audio.format = ImageFormat::raw;
    else if (type == "MOTOROLA")
        audio.format = ImageFormat::rawBigEndian;
    else
        audio.format = ImageFormat::notOfItsType;
    if (audio.isCDAudio())
        audio.dataBytes = audio.format == ImageFormat::rawBigEndian ? size & ~qint64(1) : size;
    return audio;
}

} // namespace ripwell
