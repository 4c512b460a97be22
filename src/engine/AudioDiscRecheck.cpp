// A second look at a disc's source, compared with the disc as it was shown.

#include "engine/AudioDisc.h"

#include "engine/AIFFReader.h"
#include "engine/AlbumInfo.h"
#include "engine/DriveReader.h"
#include "platform/CdDrive.h"
#include "platform/CueSheet.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <vector>
#include <sys/stat.h>

namespace ripwell {

namespace {

QString nameOf(const QString &path)
{
    return shownName(QFileInfo(path).fileName());
}

double seconds(qint64 sectors)
{
    return double(sectors) / double(kSectorsPerSecond);
}

// Whether `fresh` is `shown` with less audio at the end of some of its tracks: the same tracks,
// numbered and of the same kind, none longer and one shorter. The first track cut short, or none.
std::optional<qint64> firstTrackCutShort(const TOC &shown, const TOC &fresh)
{
    if (shown.tracks.size() != fresh.tracks.size())
        return std::nullopt;
    for (qsizetype i = 0; i < shown.tracks.size(); ++i) {
        if (shown.tracks[i].number != fresh.tracks[i].number || shown.tracks[i].isAudio != fresh.tracks[i].isAudio)
            return std::nullopt;
    }
    std::optional<qint64> first;
    for (const TOC::Track &track : shown.audioTracks()) {
        const qint64 before = shown.sectorCount(track.number);
        const qint64 now = fresh.sectorCount(track.number);
        if (now > before)
            return std::nullopt;
        if (now < before && !first)
            first = track.number;
    }
    return first;
}

// The image file that holds the start of track `number` of the image at `source`, as the image
// reads now; the sheet's own name when that can't be told.
QString imageFileOfTrack(const QString &source, const TOC &toc, qint64 number)
{
    int error = 0;
    const std::shared_ptr<CdDrive> drive = CdDrive::open(source, &error);
    for (const TOC::Track &track : toc.tracks) {
        if (track.number != number || !drive)
            continue;
        const QString file = drive->imageFileAt((track.startSector - kLeadInSectors) * CdDrive::sectorSize);
        if (!file.isEmpty())
            return file;
    }
    return source;
}

// Where an image whose table reads as before no longer holds its audio: a file whose header still
// promises its tracks (a WAVE's data size) may have lost its end. The first of `tracks` whose last
// sector can't be read, the image file at the first sector missing and how many of the track's
// sectors are still there; none when every track is whole.
struct NotHeld {
    qint64 track = 0;
    qint64 sectorsHeld = 0;
    QString file;
};
std::optional<NotHeld> firstTrackNotHeld(const QString &source, const TOC &toc, const QSet<qint64> &tracks)
{
    int error = 0;
    const std::shared_ptr<CdDrive> drive = CdDrive::open(source, &error);
    if (!drive)
        return std::nullopt;
    std::vector<char> sector(CdDrive::sectorSize);
    for (const TOC::Track &track : toc.audioTracks()) {
        const qint64 count = toc.sectorCount(track.number);
        if (!tracks.contains(track.number) || count <= 0)
            continue;
        const qint64 first = track.startSector - kLeadInSectors;
        const auto held = [&](qint64 index) {
            return drive->readAudio(sector.data(), CdDrive::sectorSize, (first + index) * CdDrive::sectorSize)
                == CdDrive::sectorSize;
        };
        if (held(count - 1))
            continue;
        // The first sector missing, by halves: a few reads, however long the track.
        qint64 whole = 0;
        qint64 missing = count - 1;
        if (!held(0)) {
            missing = 0;
        } else {
            while (missing - whole > 1) {
                const qint64 middle = whole + (missing - whole) / 2;
                (held(middle) ? whole : missing) = middle;
            }
        }
        return NotHeld{track.number, missing, drive->imageFileAt((first + missing) * CdDrive::sectorSize)};
    }
    return std::nullopt;
}

} // namespace

AudioDisc::Recheck AudioDisc::recheck(const AudioDisc &shown, const AudioDisc &fresh, const QSet<qint64> &tracks)
{
    const QString source = DriveTrackAddress::sourcePath(fresh.volumeURL);
    const bool isImage = !fresh.tracks.isEmpty() && DriveReader::isDriveTrackURL(fresh.tracks.first().fileURL)
        && CueSheet::isSheetPath(source);
    if (shown.toc != fresh.toc) {
        // Only a disc image's table follows the length of its files; a folder's is a file of its
        // own, and a drive's disc never loses its end.
        const std::optional<qint64> cut = isImage ? firstTrackCutShort(shown.toc, fresh.toc) : std::nullopt;
        if (!cut)
            return {Recheck::Kind::another, {}};
        const QString file = nameOf(imageFileOfTrack(source, fresh.toc, *cut));
        return {Recheck::Kind::cutShort,
                RipwellText::tr("The image file “%1” ends %2 into track %3, which is %4 long: the file is shorter "
                                "than when the disc was opened.")
                    .arg(file, formatTrackTime(seconds(fresh.toc.sectorCount(*cut))))
                    .arg(*cut)
                    .arg(formatTrackTime(seconds(shown.toc.sectorCount(*cut))))};
    }
    if (isImage) {
        if (const std::optional<NotHeld> cut = firstTrackNotHeld(source, fresh.toc, tracks)) {
            return {
                Recheck::Kind::cutShort,
                RipwellText::tr("The image file “%1” ends %2 into track %3, which is %4 long: the file is "
                                "shorter than when the disc was opened.")
                    .arg(nameOf(cut->file.isEmpty() ? source : cut->file), formatTrackTime(seconds(cut->sectorsHeld)))
                    .arg(cut->track)
                    .arg(formatTrackTime(seconds(shown.toc.sectorCount(cut->track))))};
        }
    }
    for (const Track &track : shown.tracks) {
        if (!tracks.contains(track.number) || !track.fileURL.isLocalFile())
            continue;
        const QString path = localPath(track.fileURL);
        const auto now = std::find_if(fresh.tracks.cbegin(), fresh.tracks.cend(),
                                      [&track](const Track &t) { return t.number == track.number; });
        if (now == fresh.tracks.cend() || now->fileURL != track.fileURL) {
            return {Recheck::Kind::cutShort,
                    RipwellText::tr("The track file “%1” of track %2 is missing from “%3”.")
                        .arg(nameOf(path))
                        .arg(track.number)
                        .arg(shown.volumeName)};
        }
        const qint64 expected = shown.toc.sectorCount(track.number) * CdDrive::sectorSize;
        try {
            const AIFFReader reader(track.fileURL);
            // The header's promise, or what the file holds after the header when that is less.
            qint64 held = reader.dataLength();
            struct stat seen { };
            if (::fstat(reader.descriptor(), &seen) == 0)
                held = std::min(held, std::max<qint64>(0, qint64(seen.st_size) - reader.dataOffset()));
            if (held < expected) {
                return {Recheck::Kind::cutShort,
                        RipwellText::tr("The track file “%1” holds %2 of audio, less than its track’s %3 on the "
                                        "disc.")
                            .arg(nameOf(path), formatTrackTime(double(held) / double(TrackReader::bytesPerSecond)),
                                 formatTrackTime(seconds(shown.toc.sectorCount(track.number))))};
            }
        } catch (const Error &error) {
            return {Recheck::Kind::cutShort,
                    RipwellText::tr("The track file “%1” can’t be read: %2").arg(nameOf(path), error.message())};
        }
    }
    return {Recheck::Kind::same, {}};
}

} // namespace ripwell
