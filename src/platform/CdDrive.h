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
    // folder), larger than any sheet, more tracks than a CD holds, or unreadable.
    enum class SheetFault { none, notAFile, tooLarge, tooManyTracks, unreadable };

    // The image file a CUE sheet's FILE line names: its absolute path as the sheet's text reads
    // (UTF-8, else Windows-1252), and the file to open, which is the file of the line's very
    // bytes, or of the name in the other Unicode normal form, when only that one exists. None when
    // the sheet can't be read (`fault` says why) or names no file or several different ones.
    // Reads no more of the sheet than the file holds, and never waits on a pipe.
    struct ImageFile {
        QString path;
        QByteArray nativePath;
    };
    static std::optional<ImageFile> cueImageFile(const QString &cuePath, SheetFault *fault = nullptr);

    // The image file the first FILE line of a sheet names, the sheet read no further than that
    // line; none when the sheet can't be read or has no FILE line. For telling quickly which of
    // many sheets may name an image.
    static std::optional<ImageFile> firstCueImageFile(const QString &cuePath);

    // Reads `count` bytes of raw audio starting `byteOffset` bytes after sector 0 of the disc (the
    // byte-wise view of sectors, 2,352 bytes each). Returns the bytes read, 0 at the lead-out, or
    // the negated error number. Blocks while another read of this source runs.
    qint64 readAudio(void *destination, qint64 count, qint64 byteOffset);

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
