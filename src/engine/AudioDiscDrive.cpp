#include "engine/AudioDisc.h"

#include "engine/DriveReader.h"
#include "platform/CdDrive.h"

#include <cerrno>

namespace ripwell {

namespace {

// The name a disc without a CD-Text album title goes by.
const QString kUntitledDiscName = QStringLiteral("Audio CD");

QString sourcePath(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String(DriveTrackAddress::scheme))
        return url.path();
    return {};
}

} // namespace

AudioDisc AudioDisc::loadFromDrive(const QUrl &url)
{
    const QString source = sourcePath(url);
    if (source.isEmpty())
        throw FileError::fromErrno(ENOENT, url.toString());

    int error = 0;
    const std::shared_ptr<CdDrive> drive = CdDrive::open(source, &error);
    if (!drive) {
        if (error == EACCES || error == EPERM)
            throw LoadError(LoadErrorCode::accessDenied);
        if (error == EIO)
            throw TOC::ParseError();
        throw FileError::fromErrno(error, source);
    }
    if (!drive->contents())
        throw TOC::ParseError();

    const TOC toc = tocFromDriveContents(*drive->contents());
    // A disc image can state tracks out of order, past its end or without audio.
    if (!toc.isWellFormed())
        throw TOC::ParseError();
    QList<Track> tracks;
    for (const TOC::Track &audio : toc.audioTracks()) {
        Track track;
        track.number = audio.number;
        track.duration = double(toc.sectorCount(audio.number)) / double(kSectorsPerSecond);
        track.fileURL = DriveTrackAddress{source, audio.number}.url();
        const std::optional<QString> title = drive->trackTitle(int(audio.number));
        if (title && !title->trimmed().isEmpty())
            track.fileTitle = *title;
        tracks.append(track);
    }
    if (tracks.isEmpty())
        throw LoadError(LoadErrorCode::noAudioTracks);

    const std::optional<QString> album = drive->albumTitle();
    const QString name = album && !album->trimmed().isEmpty() ? *album : kUntitledDiscName;
    return AudioDisc(url, name, toc, tracks);
}

} // namespace ripwell
