#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace ripwell {

// What an image file holds, told by its first bytes, not by the type its FILE line gives
// (which tools get wrong): raw CD audio (little-endian, or big-endian for a MOTOROLA file), a
// WAVE file of CD audio (its audio read from its data chunk), or something no disc image is.
enum class ImageFormat {
    raw,
    rawBigEndian,
    wave,
    waveOtherAudio,    // PCM, but not 16-bit 44,100 Hz stereo
    waveWrongFrame,    // 16-bit 44,100 Hz stereo PCM whose format chunk gives a frame another size than 4 bytes
    waveCompressed,    // a WAVE file of compressed audio
    waveBroken,        // a WAVE file whose chunks don't lead to its audio
    waveTooManyChunks, // a WAVE file with more chunks before its audio than any WAVE file of audio has
    rf64,              // the form of WAVE file for audio over 4 GiB
    rifx,              // a big-endian WAVE file
    riffOther,         // a RIFF file of another kind (a video, …)
    flac,
    mp3,
    ogg,
    aiff,
    wavpack,
    monkeysAudio,
    notOfItsType, // no file of the type its FILE line gives, nor of any type known here
};

// A WAVE file of audio has a few chunks before its audio (the format, a list of tags, a pad); one
// with more than this many is not walked any further, since each costs a read.
constexpr int maxChunksBeforeAudio = 1000;

struct ImageAudio {
    ImageFormat format = ImageFormat::raw;
    qint64 dataOffset = 0; // where the audio begins in the file
    // The bytes of audio, whole sample frames: as much as the file holds, or, of a WAVE file, as
    // much as its header gives its audio, which a copy that stopped short holds only in part.
    qint64 dataBytes = 0;
    int formatTag = 0; // of a WAVE file: 1 for PCM
    int channels = 0;
    qint64 sampleRate = 0;
    int bitsPerSample = 0; // of each sample's room in the file
    int validBits = 0;     // of each sample that are audio (fewer than its room in some WAVE files)
    int blockAlign = 0;    // the bytes of one sample frame, as the format chunk gives them
    bool isCDAudio() const
    {
        return format == ImageFormat::raw || format == ImageFormat::rawBigEndian || format == ImageFormat::wave;
    }
};

// What the image file open as `fd` (a regular file) holds; `type` is its FILE line's type in
// capitals.
ImageAudio imageAudio(int fd, const QByteArray &type);

// A positioned read of `count` bytes that goes on after a short or interrupted read; the bytes
// read (fewer at the end of the file), or -errno.
qint64 preadFully(int fd, void *destination, qint64 count, qint64 offset);

// One image file of a sheet as a stretch of the disc: its audio, from `fileOffset` on, fills
// `sectors` whole sectors from byte `discStart` of the disc (a last sector the file fills only in
// part reads as silence where the file has no more).
struct ImageSegment {
    // One sector of CD audio.
    static constexpr qint64 sectorSize = 2352;
    QString path; // as the sheet's text reads (for messages)
    int fd = -1;
    qint64 fileOffset = 0;
    qint64 dataBytes = 0;
    qint64 discStart = 0;
    qint64 sectors = 0;
    bool bigEndian = false;
    qint64 discEnd() const { return discStart + sectors * sectorSize; }
};

// Reads the audio at `byteOffset` of a disc made of image files, `count` bytes that lie inside
// it. A file that holds less than its segment (a copy that stopped short, or a file cut while it
// was read) gives what it still has, then ENODATA.
qint64 readImage(const std::vector<ImageSegment> &segments, char *destination, qint64 count, qint64 byteOffset);

} // namespace ripwell
