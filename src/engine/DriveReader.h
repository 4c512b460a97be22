#pragma once

#include "engine/TOC.h"
#include "engine/TrackReader.h"
#include "platform/CdDrive.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ripwell {

// The address of one track on a drive or disc image, as a loaded disc gives it in a track's
// `fileURL`: the scheme "cdda", the absolute path of the device node or CUE sheet as the path,
// and the track number as the query, e.g. "cdda:/dev/sr0?track=3" or
// "cdda:/home/me/Album.cue?track=12".
struct DriveTrackAddress {
    QString source;
    qint64 number = 0;

    static constexpr const char *scheme = "cdda";

    QUrl url() const;
    // None for a URL of another scheme or without a track number.
    static std::optional<DriveTrackAddress> fromURL(const QUrl &url);
    // The drive or image a disc's URL names: a file URL's path, or the path of a "cdda" URL
    // (with a track number or without); "" for a URL of another scheme.
    static QString sourcePath(const QUrl &url);
};

// The table of contents of a drive or image in the form a ".TOC.plist" gives it.
TOC tocFromDriveContents(const CdDrive::Contents &contents);

// Reads one audio track from the sectors of a drive or disc image, under the same contract as
// AIFFReader: offsets into the track's audio, whole frames, little-endian samples, the timed and
// retried attempts, the same errors. Readers of one drive share its handle, so their reads never
// overlap.
class DriveReader : public TrackReader {
public:
    // One read of raw audio: `count` bytes from `offset` bytes after sector 0 of the disc. Returns
    // the bytes read, 0 at the end of the disc, or the negated error number.
    using ReadFunction = std::function<qint64(CdDrive &drive, void *destination, qint64 count, qint64 offset)>;

    // The default read function: the drive's own sector reads.
    static qint64 sectorReadFunction(CdDrive &drive, void *destination, qint64 count, qint64 offset);

    static bool isDriveTrackURL(const QUrl &url) { return DriveTrackAddress::fromURL(url).has_value(); }

    // Opens the drive or image that `trackURL` names, waiting for it as for a read. Throws
    // ReadError::openFailed (with the error number; ENOENT when the track is no audio track of the
    // disc), ReadError::timedOut at 0:00 when the drive does not answer, or CancellationError; the
    // messages of a disc image name its files. `tableSectors`, when given, is the track's length as
    // the disc was loaded: an image that holds less of it now fails where its file ends.
    explicit DriveReader(const QUrl &trackURL, ReadFunction readFunction = sectorReadFunction,
                         double timeout = defaultTimeoutSeconds, std::stop_token stop = {}, qint64 tableSectors = 0);
    ~DriveReader() override;

    qint64 dataLength() const override { return m_dataLength; }
    qint64 failedReads() const override { return m_failedReads; }
    qint64 read(std::span<char> into, qint64 at, std::stop_token stop = {}) override;

    qint64 trackNumber() const { return m_number; }
    // Byte offset of the track's first sector from sector 0 of the disc.
    qint64 dataOffset() const { return m_dataOffset; }
    double timeout() const { return m_timeout; }

private:
    // The name of the image file that holds the audio at `at` of the track; empty for a drive.
    QString imageFileName(qint64 at) const;

    std::shared_ptr<CdDrive> m_drive;
    double m_timeout;
    qint64 m_number = 0;
    qint64 m_dataOffset = 0;
    qint64 m_dataLength = 0;
    qint64 m_failedReads = 0;
};

} // namespace ripwell
