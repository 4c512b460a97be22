/*
 * Loads an audio disc from a CD drive or from a disc image opened through its CUE sheet. Control
 * starts in loadFromDrive, which turns the URL into a source path, opens it as a CdDrive, converts
 * its contents to a TOC and builds one entry for each audio track. Drives and images share that
 * path but fail differently: a drive's failures mostly get general messages, while an image's go
 * through throwImageFault or notAnAudioImage, which name the file at fault. The small error
 * builders return what their caller throws; checkImageName and throwImageFault throw by
 * themselves. No state is shared between calls.
 */
#include "engine/AudioDisc.h"

#include "engine/DriveReader.h"
#include "platform/CdDrive.h"
#include "platform/ImageAudio.h"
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

// The last component of a path, passed through shownName, as the messages here give files. It is
// for display and can't lead back to the file.
QString fileName(const QString &path)
{
    return shownName(QFileInfo(path).fileName());
}

// Of a name that leads to no file: whether it is a link that leads nowhere, and where to. None
// when it is no link, or a link to something that is there; an empty name when the links go
// round in a loop; else the name of what the last link points to, which is missing.
std::optional<QString> brokenLink(const QByteArray &path)
{
    // lstat looks at the link itself and stat, below, at what it leads to. A path that can't even
    // be looked at counts as no link, so the caller goes on to its ordinary message.
    struct stat seen { };
    if (::lstat(path.constData(), &seen) != 0 || !S_ISLNK(seen.st_mode))
        return std::nullopt;
    if (::stat(path.constData(), &seen) == 0)
        return std::nullopt;
    // errno still belongs to the stat call above: no other call may come between them.
    if (errno == ELOOP)
        return QString();
    // Any other failure, such as a folder on the way that may not be searched, doesn't prove that
    // the target is missing, so nothing is claimed about the link.
    if (errno != ENOENT)
        return std::nullopt;
    // The link at the end of a chain of links is the one that leads nowhere.
    QByteArray link = path;
    // Follows the chain one link at a time, since stat tells that it breaks but not where. The cap
    // keeps the walk finite even if the links change meanwhile; Linux itself gives up with ELOOP
    // past 40 links.
    for (int step = 0; step < 40; ++step) {
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length < 0)
            break;
        // readlink writes no terminating zero, so the length it returns marks the end of the
        // target.
        const QByteArray to(target, qsizetype(length));
        // A relative target counts from the folder of the link that holds it, not from the working
        // folder: “/a/b.cue” pointing to “c/d.cue” gives “/a/” + “c/d.cue” = “/a/c/d.cue”. For a
        // link path without a slash, lastIndexOf gives -1, left(0) is empty and the target stands
        // alone.
        const QByteArray next = to.startsWith('/') ? to : link.left(link.lastIndexOf('/') + 1) + to;
        // The walk ends at the first target that is missing or is no link itself. The message gets
        // the name as the link spells it, without its folders.
        if (::lstat(next.constData(), &seen) != 0 || !S_ISLNK(seen.st_mode))
            return shownName(QFileInfo(decodedPath(to)).fileName());
        link = next;
    }
    // No end was found within the cap, or a link on the way couldn't be read. The caller words the
    // empty name as a loop, so it must stay distinct from nullopt, which means no broken link.
    return QString();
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
TOC::ParseError sheetFault(const QString &sheet, const CueSheet::Files &files)
{
    // These sheet faults share one error code, so the message alone tells them apart.
    auto error = [](const QString &message) { return TOC::ParseError(TOC::ParseErrorCode::unreadable, message); };
    switch (files.fault) {
    case CueSheet::Fault::notAFile:
        return notAFile(sheet);
    case CueSheet::Fault::tooLarge:
        return error(RipwellText::tr("“%1” is too large to be a CUE sheet.").arg(fileName(sheet)));
    case CueSheet::Fault::tooManyTracks:
        return error(RipwellText::tr("“%1” lists more than 99 tracks, more than a CD can hold.").arg(fileName(sheet)));
    case CueSheet::Fault::notText:
        return error(RipwellText::tr("“%1” isn’t a CUE sheet: it holds binary data, not text.").arg(fileName(sheet)));
    case CueSheet::Fault::misnumberedTracks:
        // The name and the quoted line go in through one arg call, which fills both places in a
        // single pass: a line of the sheet that itself contains “%1” is shown as it stands.
        return error(RipwellText::tr("“%1” doesn’t number its tracks 1, 2, 3 … as a CD does: “%2”.")
                         .arg(fileName(sheet), files.faultLine));
    case CueSheet::Fault::impossibleIndex:
        return error(
            RipwellText::tr("“%1” gives a track position no CD can have: “%2”.").arg(fileName(sheet), files.faultLine));
    case CueSheet::Fault::brokenFileLine:
        return error(
            RipwellText::tr("“%1” has a FILE line that names no file: “%2”.").arg(fileName(sheet), files.faultLine));
    case CueSheet::Fault::graphicsTracks:
        return error(RipwellText::tr("“%1” describes a CD+G disc: its sectors of 2,448 bytes carry graphics beside "
                                     "the audio, and Ripwell doesn’t read CD+G images.")
                         .arg(fileName(sheet)));
    // Both messages below name the first entry of files.files, so a fault of this kind must come
    // with at least one image file in that list.
    case CueSheet::Fault::ambiguousImageName: {
        QStringList names;
        for (const QString &name : files.sameButForCase)
            names.append(QStringLiteral("“%1”").arg(shownName(name)));
        // A folder name here means that the clash is in a folder on the way to the image, and
        // sameButForCase then lists folders rather than files.
        if (!files.folderOfCase.isEmpty())
            return error(RipwellText::tr("“%1” names the image file “%2” in the folder “%3”, which several folders "
                                         "match but for letter case: %4. Rename all but one of them.")
                             .arg(fileName(sheet), fileName(files.files.first().path), shownName(files.folderOfCase),
                                  names.join(QStringLiteral(", "))));
        return error(RipwellText::tr("“%1” names the image file “%2”, which several files in its folder match but "
                                     "for letter case: %3. Rename all but one of them.")
                         .arg(fileName(sheet), fileName(files.files.first().path), names.join(QStringLiteral(", "))));
    }
    // Listed by name instead of under a default label, so that a compiler that checks switches
    // over enums can point out a new fault without wording. These three share the general message
    // after the switch.
    case CueSheet::Fault::unreadable:
    case CueSheet::Fault::noImageFile:
    case CueSheet::Fault::none:
        break;
    }
    return error(RipwellText::tr("“%1” names no image file to read the audio from.").arg(fileName(sheet)));
}

// An image file whose content isn't CD audio, with what it is instead.
TOC::ParseError notCDAudio(const QString &path, const ImageAudio &audio, const QByteArray &type)
{
    const QString name = fileName(path);
    QString message;
    switch (audio.format) {
    // These three have no wording, and the message would stay empty: the function is meant for the
    // formats that follow.
    case ImageFormat::raw:
    case ImageFormat::rawBigEndian:
    case ImageFormat::wave:
        break;
    // Mono has a sentence of its own because the general one would speak of “1 channels”.
    case ImageFormat::waveOtherAudio:
        // The bits of a sample are those that are audio, which some files keep in more room.
        if (audio.channels == 1)
            message = RipwellText::tr("“%1” is a WAVE file of %2-bit, %3 Hz mono audio; a disc image holds CD "
                                      "audio: 16-bit, 44100 Hz, 2 channels.")
                          .arg(name)
                          .arg(audio.validBits)
                          .arg(audio.sampleRate);
        else
            message = RipwellText::tr("“%1” is a WAVE file of %2-bit, %3 Hz audio in %4 channels; a disc image "
                                      "holds CD audio: 16-bit, 44100 Hz, 2 channels.")
                          .arg(name)
                          .arg(audio.validBits)
                          .arg(audio.sampleRate)
                          .arg(audio.channels);
        break;
    // A sample frame holds one 16-bit sample for each of two channels: 2 × 2 = 4 bytes. The sample
    // format itself is right here and just the frame size contradicts it, so the message blames
    // the header.
    case ImageFormat::waveWrongFrame:
        message = RipwellText::tr("“%1” is a WAVE file of 16-bit, 44100 Hz stereo audio, but its header gives each "
                                  "sample frame %2 bytes where that audio takes 4: the header is damaged.")
                      .arg(name)
                      .arg(audio.blockAlign);
        break;
    // The limit comes from the constant, so the message stays true if the constant changes.
    case ImageFormat::waveTooManyChunks:
        message = RipwellText::tr("“%1” is a WAVE file with more than %2 chunks before its audio, where a WAVE file "
                                  "of audio has a few: the file is damaged.")
                      .arg(name)
                      .arg(maxChunksBeforeAudio);
        break;
    case ImageFormat::rf64:
        message = RipwellText::tr("“%1” is an RF64 file, the form of WAVE file made for audio over 4 GiB, which "
                                  "Ripwell doesn’t read. Ripwell reads a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::rifx:
        message = RipwellText::tr("“%1” is a big-endian WAVE file (RIFX), which Ripwell doesn’t read. Ripwell reads "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::waveCompressed:
        message = RipwellText::tr("“%1” is a WAVE file of compressed audio (format %2); a disc image holds "
                                  "uncompressed CD audio.")
                      .arg(name)
                      .arg(audio.formatTag);
        break;
    case ImageFormat::waveBroken:
        message = RipwellText::tr("“%1” is a WAVE file whose audio can’t be found: its chunks are damaged or cut "
                                  "short.")
                      .arg(name);
        break;
    case ImageFormat::riffOther:
        message = RipwellText::tr("“%1” is a RIFF file but not a WAVE file, so it holds no CD audio.").arg(name);
        break;
    case ImageFormat::flac:
        message = RipwellText::tr("“%1” is a FLAC file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::mp3:
        message = RipwellText::tr("“%1” is an MP3 file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::ogg:
        message = RipwellText::tr("“%1” is an Ogg file. Ripwell reads a disc image whose audio is uncompressed: "
                                  "a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::aiff:
        message = RipwellText::tr("“%1” is an AIFF file. Ripwell reads a disc image whose audio is a raw image "
                                  "(BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::wavpack:
        message = RipwellText::tr("“%1” is a WavPack file. Ripwell reads a disc image whose audio is "
                                  "uncompressed: a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::monkeysAudio:
        message = RipwellText::tr("“%1” is a Monkey’s Audio file. Ripwell reads a disc image whose audio is "
                                  "uncompressed: a raw image (BIN) or a WAVE file.")
                      .arg(name);
        break;
    case ImageFormat::notOfItsType:
        // The type is shown as given, with “?” when there is none and cut to 32 bytes so that a
        // long one can't swamp the message. Latin-1 maps each byte to a character, so odd bytes
        // can't make the conversion fail.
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
    // A LoadError, where notAFile and sheetFault give a TOC::ParseError: callers can tell a lack
    // of permission from bad content by type and code, without reading the message.
    return AudioDisc::LoadError(
        AudioDisc::LoadErrorCode::accessDenied,
        RipwellText::tr("“%1” can’t be read: you don’t have permission to open it.").arg(fileName(path)));
}

// A disc image is opened through its CUE sheet: any other file is refused by its name, before
// anything is read.
void checkImageName(const QString &source)
{
    // The suffix is what follows the last dot, in lower case: “DISC.CUE” passes as “cue”,
    // “album.cue.bin” is refused as “bin”, and a name without a dot has an empty suffix and is
    // refused by the second test.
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
}

// What a disc image whose sheet and image files don't make an audio CD is told.
TOC::ParseError notAnAudioImage(const QString &source, const QList<CueSheet::ImageFile> &files)
{
    // With exactly one image file, that file can be named. With several, which one is at fault
    // isn't known here, and with none there is nothing to name; this test also keeps files.first()
    // below from being called on an empty list.
    if (files.size() != 1)
        return TOC::ParseError(
            TOC::ParseErrorCode::unreadable,
            RipwellText::tr("The image files of “%1” don’t hold the audio CD it describes: one may be "
                            "cut short, or its tracks may be out of order.")
                .arg(fileName(source)));
    return TOC::ParseError(TOC::ParseErrorCode::unreadable,
                           RipwellText::tr("“%1” doesn’t hold the audio CD that “%2” describes: the image may be cut "
                                           "short, or its tracks may be out of order.")
                               .arg(fileName(files.first().path), fileName(source)));
}

// Each way an image fails to open, told with the file at fault and why.
[[noreturn]] void throwImageFault(const QString &source, const DiscImage::Fault &fault)
{
    using Kind = DiscImage::Fault::Kind;
    // A name that leads nowhere because it is a link is told as one: where it leads, or that it
    // loops.
    if (fault.kind == Kind::sheetUnopenable || fault.kind == Kind::fileUnopenable || fault.kind == Kind::missingFile) {
        // Asked before the switch, which would report a broken link as a plain missing file or
        // with the system's error text. encodedPath gives the bytes that the system calls in
        // brokenLink take.
        if (const std::optional<QString> link = brokenLink(encodedPath(fault.path))) {
            // A sheet is the file the user chose, so it is named alone; an image file is named
            // together with the sheet that refers to it.
            const bool sheet = fault.kind == Kind::sheetUnopenable;
            if (link->isEmpty())
                throw TOC::ParseError(
                    TOC::ParseErrorCode::unreadable,
                    sheet ? RipwellText::tr("“%1” is a link that leads round in a loop, never to a file.")
                                .arg(fileName(source))
                          : RipwellText::tr("The image file “%1” that “%2” names is a link that leads round in a "
                                            "loop, never to a file.")
                                .arg(fileName(fault.path), fileName(source)));
            throw TOC::ParseError(
                TOC::ParseErrorCode::unreadable,
                sheet ? RipwellText::tr("“%1” is a link to “%2”, which is missing.").arg(fileName(source), *link)
                      : RipwellText::tr("The image file “%1” that “%2” names is a link to “%3”, "
                                        "which is missing.")
                            .arg(fileName(fault.path), fileName(source), *link));
        }
    }
    switch (fault.kind) {
    case Kind::sheetUnopenable:
    case Kind::fileUnopenable:
        if (fault.error == EACCES || fault.error == EPERM)
            throw imageAccessDenied(fault.path);
        // EINVAL is taken as the sign of something other than a regular file and gets the same
        // words as CueSheet::Fault::notAFile.
        if (fault.error == EINVAL)
            throw notAFile(fault.path);
        // This throw also keeps the case from falling through into the next one.
        throw FileError::fromErrno(fault.error, fault.path);
    case Kind::sheet:
        throw sheetFault(source, fault.sheet);
    case Kind::missingFile:
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("The image file “%1” that “%2” names is missing.")
                                  .arg(fileName(fault.path), fileName(source)));
    case Kind::notCDAudio:
        throw notCDAudio(fault.path, fault.audio, fault.type);
    case Kind::unknownTrackMode:
    case Kind::noAudioCD:
        break;
    }
    // Each path through this function ends in a throw, as [[noreturn]] promises. loadFromDrive
    // relies on that: past its call, a null drive can only be that of a device node.
    throw notAnAudioImage(source, fault.sheet.files);
}

} // namespace

// The order of the steps matters: the name is checked before anything is opened, the contents must
// exist before they are converted, and the table must be well formed before track lengths are
// taken from it. CD-Text that is blank is treated as absent throughout.
AudioDisc AudioDisc::loadFromDrive(const QUrl &url)
{
    const QString source = DriveTrackAddress::sourcePath(url);
    // Without a path there is no file to name, so the error shows the URL itself.
    if (source.isEmpty())
        throw FileError::fromErrno(ENOENT, url.toString());

    // Decides the wording of the failures below: an image's messages name its files, which would
    // mean nothing for a drive.
    const bool isDrive = isDeviceNode(source);
    // A device node such as “/dev/sr0” has no “cue” suffix and would be refused by this check.
    if (!isDrive)
        checkImageName(source);
    // Two accounts of a failed open: the error number is used below for a drive, the fault for an
    // image.
    int error = 0;
    DiscImage::Fault imageFault;
    const std::shared_ptr<CdDrive> drive = CdDrive::open(source, &error, &imageFault);
    if (!drive && !isDrive)
        throwImageFault(source, imageFault);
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
        // A drive's read error is told as a disc whose table can't be read, like missing contents
        // or a malformed table further down, rather than with the system's error text.
        if (error == EIO)
            throw TOC::ParseError();
        throw FileError::fromErrno(error, source);
    }
    // Opening can succeed without a table of contents, so this has to be settled before contents()
    // is dereferenced.
    if (!drive->contents()) {
        if (!isDrive)
            throw notAnAudioImage(source, drive->imageFiles());
        throw TOC::ParseError();
    }

    const TOC toc = tocFromDriveContents(*drive->contents());
    // A disc image can state tracks out of order, past its end or without audio.
    if (!toc.isWellFormed()) {
        if (!isDrive)
            throw notAnAudioImage(source, drive->imageFiles());
        throw TOC::ParseError();
    }
    QList<Track> tracks;
    // Data tracks are left out, so a track's place in the list isn't its number: on a disc whose
    // track 1 is data, the first entry has number 2. Look tracks up by number.
    for (const TOC::Track &audio : toc.audioTracks()) {
        Track track;
        track.number = audio.number;
        // Both sides are converted first so that the fraction is kept: at a CD's 75 sectors a
        // second, 13,537 sectors last about 180.49 seconds, where whole-number division would give
        // 180.
        track.duration = double(toc.sectorCount(audio.number)) / double(kSectorsPerSecond);
        // The address holds the source and the track number, as the track has no file of its own.
        // recheck looks at the first track's address to tell such a disc from one read from a
        // folder.
        track.fileURL = DriveTrackAddress{source, audio.number}.url();
        const std::optional<QString> title = drive->trackTitle(int(audio.number));
        // Trimming serves the test alone: a title with text in it is kept with its spaces, and a
        // blank one leaves fileTitle unset.
        if (title && !title->trimmed().isEmpty())
            track.fileTitle = *title;
        const std::optional<QString> performer = drive->trackPerformer(int(audio.number));
        if (performer && !performer->trimmed().isEmpty())
            track.performer = *performer;
        tracks.append(track);
    }
    // Reached by a well-formed disc with nothing but data tracks. Both errors carry the same code;
    // the image's also names the sheet.
    if (tracks.isEmpty() && !isDrive)
        throw LoadError(LoadErrorCode::noAudioTracks,
                        RipwellText::tr("“%1” holds no audio tracks.").arg(fileName(source)));
    if (tracks.isEmpty())
        throw LoadError(LoadErrorCode::noAudioTracks);

    const std::optional<QString> album = drive->albumTitle();
    // The explicit QString gives both arms of the conditional the same type, as untitledName is a
    // QLatin1String.
    const QString name = album && !album->trimmed().isEmpty() ? *album : QString(AudioDisc::untitledName);
    // The URL is kept as it was given, because recheck gets the source path back from the disc's
    // volumeURL.
    AudioDisc disc(url, name, toc, tracks);
    const std::optional<QString> performer = drive->albumPerformer();
    if (performer && !performer->trimmed().isEmpty())
        disc.performer = *performer;
    return disc;
}

} // namespace ripwell
