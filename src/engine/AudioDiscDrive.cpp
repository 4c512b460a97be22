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
TOC::ParseError sheetFault(const QString &sheet, const CdDrive::SheetFiles &files)
{
    auto error = [](const QString &message) { return TOC::ParseError(TOC::ParseErrorCode::unreadable, message); };
    switch (files.fault) {
    case CdDrive::SheetFault::notAFile:
        return notAFile(sheet);
    case CdDrive::SheetFault::tooLarge:
        return error(RipwellText::tr("“%1” is too large to be a CUE sheet.").arg(fileName(sheet)));
    case CdDrive::SheetFault::tooManyTracks:
        return error(RipwellText::tr("“%1” lists more than 99 tracks, more than a CD can hold.").arg(fileName(sheet)));
    case CdDrive::SheetFault::notText:
        return error(RipwellText::tr("“%1” isn’t a CUE sheet: it holds binary data, not text.").arg(fileName(sheet)));
    case CdDrive::SheetFault::misnumberedTracks:
        return error(RipwellText::tr("“%1” doesn’t number its tracks 1, 2, 3 … as a CD does: “%2”.")
                         .arg(fileName(sheet), files.faultLine));
    case CdDrive::SheetFault::impossibleIndex:
        return error(
            RipwellText::tr("“%1” gives a track position no CD can have: “%2”.").arg(fileName(sheet), files.faultLine));
    case CdDrive::SheetFault::brokenFileLine:
        return error(
            RipwellText::tr("“%1” has a FILE line that names no file: “%2”.").arg(fileName(sheet), files.faultLine));
    case CdDrive::SheetFault::ambiguousImageName: {
        QStringList names;
        for (const QString &name : files.sameButForCase)
            names.append(QStringLiteral("“%1”").arg(shownName(name)));
        return error(RipwellText::tr("“%1” names the image file “%2”, which several files in its folder match but "
                                     "for letter case: %3. Rename all but one of them.")
                         .arg(fileName(sheet), fileName(files.files.first().path), names.join(QStringLiteral(", "))));
    }
    case CdDrive::SheetFault::unreadable:
    case CdDrive::SheetFault::noImageFile:
    case CdDrive::SheetFault::none:
        break;
    }
    return error(RipwellText::tr("“%1” names no image file to read the audio from.").arg(fileName(sheet)));
}

// An image file whose content isn't CD audio, with what it is instead.
TOC::ParseError notCDAudio(const QString &path, const CdDrive::ImageAudio &audio, const QByteArray &type)
{
    const QString name = fileName(path);
    QString message;
    switch (audio.format) {
    case CdDrive::ImageFormat::raw:
    case CdDrive::ImageFormat::rawBigEndian:
    case CdDrive::ImageFormat::wave:
        break;
    case CdDrive::ImageFormat::waveOtherAudio:
        message = RipwellText::tr("“%1” is a WAVE file of %2-bit, %3 Hz audio in %4 channels; a disc image holds "
                                  "CD audio: 16-bit, 44100 Hz, 2 channels.")
                      .arg(name)
                      .arg(audio.bitsPerSample)
                      .arg(audio.sampleRate)
                      .arg(audio.channels);
        break;
    case CdDrive::ImageFormat::waveCompressed:
        message = RipwellText::tr("“%1” is a WAVE file of compressed audio (format %2); a disc image holds "
                                  "uncompressed CD audio.")
                      .arg(name)
                      .arg(audio.formatTag);
        break;
    case CdDrive::ImageFormat::waveBroken:
        message = RipwellText::tr("“%1” is a WAVE file whose audio can’t be found: its chunks are damaged or cut "
                                  "short.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::riffOther:
        message = RipwellText::tr("“%1” is a RIFF file but not a WAVE file, so it holds no CD audio.").arg(name);
        break;
    case CdDrive::ImageFormat::flac:
        message = RipwellText::tr("“%1” is a FLAC file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::mp3:
        message = RipwellText::tr("“%1” is an MP3 file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::ogg:
        message = RipwellText::tr("“%1” is an Ogg file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::aiff:
        message = RipwellText::tr("“%1” is an AIFF file. Ripwell reads a disc image whose audio is a raw image "
                                  "(BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::wavpack:
        message = RipwellText::tr("“%1” is a WavPack file. Ripwell reads a disc image whose audio is "
                                  "uncompressed: a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::monkeysAudio:
        message = RipwellText::tr("“%1” is a Monkey’s Audio file. Ripwell reads a disc image whose audio is "
                                  "uncompressed: a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case CdDrive::ImageFormat::notOfItsType:
        message = RipwellText::tr("“%1” is given as a %2 file, but it isn’t one, nor a file Ripwell knows. "
                                  "Ripwell reads a raw image (BIN) or a WAVE file.")
                      .arg(name, QString::fromLatin1(type.isEmpty() ? QByteArray("?") : type.left(32)));
        break;
    }
    return TOC::ParseError(TOC::ParseErrorCode::unreadable, message);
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
    const CdDrive::SheetFiles files = CdDrive::cueSheetFiles(source);
    if (files.fault != CdDrive::SheetFault::none)
        throw sheetFault(source, files);
    for (const CdDrive::ImageFile &image : files.files) {
        struct stat seen { };
        if (::stat(image.nativePath.constData(), &seen) != 0) {
            throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                                  RipwellText::tr("The image file “%1” that “%2” names is missing.")
                                      .arg(fileName(image.path), fileName(source)));
        }
        const int fd = ::open(image.nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const int error = fd < 0 ? errno : ::fstat(fd, &seen) != 0 ? errno : S_ISREG(seen.st_mode) ? 0 : EINVAL;
        if (error == 0) {
            const CdDrive::ImageAudio audio = CdDrive::imageAudio(fd, image.type);
            ::close(fd);
            if (!audio.isCDAudio())
                throw notCDAudio(image.path, audio, image.type);
            continue;
        }
        if (fd >= 0)
            ::close(fd);
        if (error == EACCES || error == EPERM)
            throw imageAccessDenied(image.path);
        if (error == EINVAL)
            throw notAFile(image.path);
        throw FileError::fromErrno(error, image.path);
    }
}

// What a disc image whose sheet and image file don't make an audio CD is told.
TOC::ParseError notAnAudioImage(const QString &source)
{
    const std::optional<CdDrive::ImageFile> image = CdDrive::cueImageFile(source);
    if (!image)
        return TOC::ParseError(
            TOC::ParseErrorCode::unreadable,
            RipwellText::tr("The image files of “%1” don’t hold the audio CD it describes: one may be "
                            "cut short, or its tracks may be out of order.")
                .arg(fileName(source)));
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
