#include "engine/AudioDisc.h"

#include "engine/DriveReader.h"
#include "platform/CdDrive.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

bool isDeviceNode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

// Opens and closes `path`; the error number when that fails, else 0.
int openError(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// A file of a disc image the system doesn't let the user read.
AudioDisc::LoadError imageAccessDenied(const QString &path)
{
    return AudioDisc::LoadError(AudioDisc::LoadErrorCode::accessDenied,
                                RipwellText::tr("“%1” can’t be read: you don’t have permission to open it.").arg(fileName(path)));
}

// A disc image is read through its CUE sheet, and the sheet through the image file it names: each
// failure says which file is at fault and why.
void checkDiscImage(const QString &source)
{
    const QString suffix = QFileInfo(source).suffix().toLower();
    if (suffix == QLatin1String("bin") || suffix == QLatin1String("img")) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("“%1” needs its CUE sheet. Open the .cue file that names this image.")
                                  .arg(fileName(source)));
    }
    if (suffix != QLatin1String("cue")) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("“%1” isn’t an audio CD. Choose the CUE sheet (.cue) of a disc image, a CD "
                                        "drive or a folder laid out as an audio CD.")
                                  .arg(fileName(source)));
    }
    if (const int error = openError(QFile::encodeName(source))) {
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(source);
        throw FileError::fromErrno(error, source);
    }
    const std::optional<CdDrive::ImageFile> image = CdDrive::cueImageFile(source);
    if (!image) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("“%1” names no image file to read the audio from.").arg(fileName(source)));
    }
    struct stat seen {};
    if (::stat(image->nativePath.constData(), &seen) != 0) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("The image file “%1” that “%2” names is missing.")
                                  .arg(fileName(image->path), fileName(source)));
    }
    if (const int error = openError(image->nativePath)) {
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(image->path);
        throw FileError::fromErrno(error, image->path);
    }
}

// What a disc image whose sheet and image file don't make an audio CD is told.
TOC::ParseError notAnAudioImage(const QString &source)
{
    const std::optional<CdDrive::ImageFile> image = CdDrive::cueImageFile(source);
    return TOC::ParseError(TOC::ParseErrorCode::unreadable,
                           RipwellText::tr("“%1” doesn’t hold the audio CD that “%2” describes: the image may be cut "
                                     "short, or its tracks may be out of order.")
                               .arg(image ? fileName(image->path) : fileName(source), fileName(source)));
}

} // namespace

AudioDisc AudioDisc::loadFromDrive(const QUrl &url)
{
    const QString source = DriveTrackAddress::sourcePath(url);
    if (source.isEmpty())
        throw FileError::fromErrno(ENOENT, url.toString());

    const bool isDrive = isDeviceNode(source);
    if (!isDrive)
        checkDiscImage(source);
    int error = 0;
    const std::shared_ptr<CdDrive> drive = CdDrive::open(source, &error);
    if (!drive) {
        // A drive refused to this user can't be helped by choosing it again: the message says so.
        if ((error == EACCES || error == EPERM) && isDrive) {
            throw Error(RipwellText::tr("You aren’t allowed to read the CD drive “%1”. Ask for your user to be added to "
                                  "the group that owns it (usually “cdrom”), then log in again.")
                            .arg(source));
        }
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(source);
        if (error == EIO && !isDrive)
            throw notAnAudioImage(source);
        if (error == EIO)
            throw TOC::ParseError();
        throw FileError::fromErrno(error, source);
    }
    if (!drive->contents()) {
        if (!isDrive)
            throw notAnAudioImage(source);
        throw TOC::ParseError();
    }

    const TOC toc = tocFromDriveContents(*drive->contents());
    // A disc image can state tracks out of order, past its end or without audio.
    if (!toc.isWellFormed()) {
        if (!isDrive)
            throw notAnAudioImage(source);
        throw TOC::ParseError();
    }
    QList<Track> tracks;
    for (const TOC::Track &audio : toc.audioTracks()) {
        Track track;
        track.number = audio.number;
        track.duration = double(toc.sectorCount(audio.number)) / double(kSectorsPerSecond);
        track.fileURL = DriveTrackAddress{source, audio.number}.url();
        const std::optional<QString> title = drive->trackTitle(int(audio.number));
        if (title && !title->trimmed().isEmpty())
            track.fileTitle = *title;
        const std::optional<QString> performer = drive->trackPerformer(int(audio.number));
        if (performer && !performer->trimmed().isEmpty())
            track.performer = *performer;
        tracks.append(track);
    }
    if (tracks.isEmpty() && !isDrive)
        throw LoadError(LoadErrorCode::noAudioTracks, RipwellText::tr("“%1” holds no audio tracks.").arg(fileName(source)));
    if (tracks.isEmpty())
        throw LoadError(LoadErrorCode::noAudioTracks);

    const std::optional<QString> album = drive->albumTitle();
    const QString name = album && !album->trimmed().isEmpty() ? *album : QString(AudioDisc::untitledName);
    AudioDisc disc(url, name, toc, tracks);
    const std::optional<QString> performer = drive->albumPerformer();
    if (performer && !performer->trimmed().isEmpty())
        disc.performer = *performer;
    return disc;
}

} // namespace ripwell
