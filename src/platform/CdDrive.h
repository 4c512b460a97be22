#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>

namespace ripwell {

// A CD drive, or a CUE/BIN disc image read like one, through libcdio. It gives the table of
// contents as plain numbers, the CD-Text titles and raw audio sectors. Reads of one source never
// overlap: every reader of a device shares one open handle and its lock.
class CdDrive {
public:
    struct TrackEntry {
        int number = 0;
        qint64 startSector = 0; // on the MSF scale: the first sector of the disc is 150
        bool isAudio = true;
        bool operator==(const TrackEntry &) const = default;
    };

    // Every track of every session in number order (on an enhanced CD the data track comes after
    // the audio) and the lead-out of the last session, on the MSF scale.
    struct Contents {
        QList<TrackEntry> tracks;
        qint64 leadoutSector = 0;
        bool operator==(const Contents &) const = default;
    };

    // `refused`: the system doesn't let this user open the drive, so what it holds is unknown.
    enum class DiscKind { none, audio, mixed, data, refused };

    // CDIO_CD_FRAMESIZE_RAW: one sector of CD audio, 588 stereo frames, little-endian samples.
    static constexpr qint64 sectorSize = 2352;
    // Sector 0 of the disc lies at 150 on the MSF scale.
    static constexpr qint64 msfOffset = 150;
    // Sectors asked of the drive in one command.
    static constexpr qint64 sectorsPerCommand = 32;

    // Opens a device node or a CUE sheet, or returns the handle already open for it. On failure
    // returns null with the error number in `error` (EACCES/EPERM when access is refused, EIO
    // when the file or device opens but libcdio cannot read it as a disc).
    static std::shared_ptr<CdDrive> open(const QString &source, int *error = nullptr);
    ~CdDrive();

    CdDrive(const CdDrive &) = delete;
    CdDrive &operator=(const CdDrive &) = delete;

    QString source() const { return m_source; }
    // Read once, when the source was opened; none when it holds no readable table of contents.
    const std::optional<Contents> &contents() const { return m_contents; }
    // CD-Text titles and performers, none when the disc carries none. A CUE sheet's TITLE and
    // PERFORMER lines count as its CD-Text.
    std::optional<QString> albumTitle() const { return textOf(0).title; }
    std::optional<QString> albumPerformer() const { return textOf(0).performer; }
    std::optional<QString> trackTitle(int number) const { return number > 0 ? textOf(number).title : std::nullopt; }
    std::optional<QString> trackPerformer(int number) const
    {
        return number > 0 ? textOf(number).performer : std::nullopt;
    }

    // Why a CUE sheet can't be read as one: not a regular file (a named pipe, a device, a
    // folder), larger than any sheet, more tracks than a CD holds, unreadable, no text (binary
    // data), TRACK numbers that don't run 1, 2, 3, …, an INDEX line no CD can have, no FILE line,
    // a FILE name that several files in the sheet's folder match but for letter case, or a FILE
    // line whose name isn't closed.
    enum class SheetFault {
        none,
        notAFile,
        tooLarge,
        tooManyTracks,
        unreadable,
        notText,
        misnumberedTracks,
        impossibleIndex,
        noImageFile,
        ambiguousImageName,
        brokenFileLine
    };

    // The image file a CUE sheet's FILE line names: its absolute path as the sheet's text reads
    // (UTF-8, else Windows-1252), the file to open, which is the file of the line's very bytes, or
    // of the name in the other Unicode normal form, or the one file of the folder whose name
    // differs only in letter case, when only that one exists; and the line's file type in
    // capitals (BINARY, MOTOROLA, WAVE, …).
    struct ImageFile {
        QString path;
        QByteArray nativePath;
        QByteArray type;
    };

    // What a CUE sheet holds: its image files in the order it names them (one for a disc image
    // in one file, one per track for a sheet of track files), or why it can't be read, with the
    // line at fault or the names that match a FILE line but for letter case.
    struct SheetFiles {
        SheetFault fault = SheetFault::none;
        QString faultLine;
        QList<ImageFile> files;
        QStringList sameButForCase;
    };
    // Reads no more of the sheet than the file holds, and never waits on a pipe.
    static SheetFiles cueSheetFiles(const QString &cuePath);

    // The image file of a sheet that names one; none when the sheet can't be read (`fault` says
    // why) or names no file or several different ones.
    static std::optional<ImageFile> cueImageFile(const QString &cuePath, SheetFault *fault = nullptr);

    // The image file the first FILE line of a sheet names, the sheet read no further than that
    // line; none when the sheet can't be read or has no FILE line. For telling quickly which of
    // many sheets may name an image.
    static std::optional<ImageFile> firstCueImageFile(const QString &cuePath);

    // What an image file holds, told by its first bytes, not by the type its FILE line gives
    // (which tools get wrong): raw CD audio (little-endian, or big-endian for a MOTOROLA file), a
    // WAVE file of CD audio (its audio read from its data chunk), or something no disc image is.
    enum class ImageFormat {
        raw,
        rawBigEndian,
        wave,
        waveOtherAudio, // PCM, but not 16-bit 44,100 Hz stereo
        waveCompressed, // a WAVE file of compressed audio
        waveBroken,     // a WAVE file whose chunks don't lead to its audio
        riffOther,      // a RIFF file of another kind (a video, …)
        flac,
        mp3,
        ogg,
        aiff,
        wavpack,
        monkeysAudio,
        notOfItsType, // no file of the type its FILE line gives, nor of any type known here
    };
    struct ImageAudio {
        ImageFormat format = ImageFormat::raw;
        qint64 dataOffset = 0;    // where the audio begins in the file
        qint64 dataBytes = 0;     // the bytes of audio, whole sample frames
        bool dataClamped = false; // a WAVE header that claims more audio than the file holds, or part of a frame
        int formatTag = 0;        // of a WAVE file: 1 for PCM
        int channels = 0;
        qint64 sampleRate = 0;
        int bitsPerSample = 0;
        bool isCDAudio() const
        {
            return format == ImageFormat::raw || format == ImageFormat::rawBigEndian || format == ImageFormat::wave;
        }
    };
    // `fd` is an open regular file; `type` the FILE line's type in capitals.
    static ImageAudio imageAudio(int fd, const QByteArray &type);

    // Reads `count` bytes of raw audio starting `byteOffset` bytes after sector 0 of the disc (the
    // byte-wise view of sectors, 2,352 bytes each). Returns the bytes read, 0 at the lead-out, or
    // the negated error number; ENODATA when an image file has become shorter than when it was
    // opened. Blocks while another read of this source runs.
    qint64 readAudio(void *destination, qint64 count, qint64 byteOffset);

    // The image file that holds the byte at `byteOffset` of a disc image's audio, as its sheet
    // reads; empty for a drive.
    QString imageFileAt(qint64 byteOffset) const;

    // Device nodes of the system's CD drives.
    static QStringList driveDevices();
    // What the drive at `device` holds now.
    static DiscKind discKind(const QString &device);
    // Ejects the disc through libcdio; false when the drive refuses (for example, a mounted
    // data session keeps the device busy).
    static bool eject(const QString &device);

    struct Text {
        std::optional<QString> title;
        std::optional<QString> performer;
    };

private:
    struct Handle;
    explicit CdDrive(QString source);
    Text textOf(int number) const { return number >= 0 && number < m_text.size() ? m_text.at(number) : Text(); }

    QString m_source;
    std::unique_ptr<Handle> m_handle;
    std::mutex m_readMutex;
    std::optional<Contents> m_contents;
    QList<Text> m_text; // the disc's at 0, then by track number
};

} // namespace ripwell
