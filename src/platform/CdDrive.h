#pragma once

#include "platform/CueSheet.h"
#include "platform/DiscImage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>

namespace ripwell {

// A CD drive, or a CUE/BIN disc image read like one. It gives the table of contents as plain
// numbers, the CD-Text titles and raw audio sectors. A drive is read through libcdio; an image is
// read by the program itself (`DiscImage`: its sheet, its table and the audio of its files). Reads
// of one source never overlap: every reader of a device shares one open handle and its lock.
class CdDrive {
public:
    // Every track of every session in number order and the lead-out of the last session.
    using Contents = DiscContents;
    using TrackEntry = DiscContents::Track;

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
    // when the file or device opens but can't be read as a disc) and, for a CUE sheet, what is
    // wrong with the image in `imageFault`.
    static std::shared_ptr<CdDrive> open(const QString &source, int *error = nullptr,
                                         DiscImage::Fault *imageFault = nullptr);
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

    // Reads `count` bytes of raw audio starting `byteOffset` bytes after sector 0 of the disc (the
    // byte-wise view of sectors, 2,352 bytes each). Returns the bytes read, 0 at the lead-out, or
    // the negated error number; ENODATA when an image file has become shorter than when it was
    // opened. Blocks while another read of this source runs.
    qint64 readAudio(void *destination, qint64 count, qint64 byteOffset);

    // The image file that holds the byte at `byteOffset` of a disc image's audio, as its sheet
    // reads; empty for a drive.
    QString imageFileAt(qint64 byteOffset) const;
    // The image files of a disc image in the order its sheet names them; none for a drive.
    QList<CueSheet::ImageFile> imageFiles() const;

    // Device nodes of the system's CD drives.
    static QStringList driveDevices();
    // What the drive at `device` holds now.
    static DiscKind discKind(const QString &device);
    // Ejects the disc through libcdio; false when the drive refuses (for example, a mounted
    // data session keeps the device busy).
    static bool eject(const QString &device);

    using Text = CueSheet::Text;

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
