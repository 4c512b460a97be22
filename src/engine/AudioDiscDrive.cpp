#include "engine/AudioDisc.h"

#include "engine/DriveReader.h"
#include "platform/CdDrive.h"
#include "platform/LocalPaths.h"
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
    return shownName(QFileInfo(path).fileName());
}

bool isDeviceNode(const QString &path)
{
    struct stat st;
    return ::stat(encodedPath(path).constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

// Opens and closes `path` without waiting on it (a named pipe would block a plain open until
// another program opens its other end); the error number when that fails, EINVAL when it is no
// regular file, else 0.
int openError(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat seen { };
    const int error = ::fstat(fd, &seen) != 0 ? errno : S_ISREG(seen.st_mode) ? 0 : EINVAL;
    ::close(fd);
    return error;
}

// A file of a disc image that is a named pipe, a device or a folder: reading it could wait for
// ever, and it holds no disc.
TOC::ParseError notAFile(const QString &path)
{
    return TOC::ParseError(TOC::ParseErrorCode::unreadable,
                           RipwellText::tr("“%1” isn’t a file that can be read as part of a disc image: it is a named "
                                           "pipe, a device or a folder.")
                               .arg(fileName(path)));
}

// A CUE sheet that can't be read as one, with what is wrong with it.
TOC::ParseError sheetFault(const QString &sheet, CdDrive::SheetFault fault)
{
    switch (fault) {
    case CdDrive::SheetFault::notAFile:
        return notAFile(sheet);
    case CdDrive::SheetFault::tooLarge:
        return TOC::ParseError(TOC::ParseErrorCode::unreadable,
                               RipwellText::tr("“%1” is too large to be a CUE sheet.").arg(fileName(sheet)));
    case CdDrive::SheetFault::tooManyTracks:
        return TOC::ParseError(
            TOC::ParseErrorCode::unreadable,
            RipwellText::tr("“%1” lists more than 99 tracks, more than a CD can hold.").arg(fileName(sheet)));
    case CdDrive::SheetFault::unreadable:
    case CdDrive::SheetFault::none:
        break;
    }
    return TOC::ParseError(TOC::ParseErrorCode::unreadable,
                           RipwellText::tr("“%1” names no image file to read the audio from.").arg(fileName(sheet)));
}

// A file of a disc image the system doesn't let the user read.
AudioDisc::LoadError imageAccessDenied(const QString &path)
{
    return AudioDisc::LoadError(
        AudioDisc::LoadErrorCode::accessDenied,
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
        throw TOC::ParseError(
            TOC::ParseErrorCode::unreadable,
            RipwellText::tr("“%1” isn’t an audio CD. Choose the CUE sheet (.cue) of a disc image, a CD "
                            "drive or a folder laid out as an audio CD.")
                .arg(fileName(source)));
    }
    if (const int error = openError(encodedPath(source))) {
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(source);
        if (error == EINVAL)
            throw notAFile(source);
        throw FileError::fromErrno(error, source);
    }
    CdDrive::SheetFault fault = CdDrive::SheetFault::none;
    const std::optional<CdDrive::ImageFile> image = CdDrive::cueImageFile(source, &fault);
    if (!image)
        throw sheetFault(source, fault);
    struct stat seen { };
    if (::stat(image->nativePath.constData(), &seen) != 0) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("The image file “%1” that “%2” names is missing.")
                                  .arg(fileName(image->path), fileName(source)));
    }
    if (const int error = openError(image->nativePath)) {
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(image->path);
        if (error == EINVAL)
            throw notAFile(image->path);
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
            throw Error(
                RipwellText::tr("You aren’t allowed to read the CD drive “%1”. Ask for your user to be added to "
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
        throw LoadError(LoadErrorCode::noAudioTracks,
                        RipwellText::tr("“%1” holds no audio tracks.").arg(fileName(source)));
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
