#include "platform/CdDrive.h"

#include "platform/ImageAudio.h"
#include "platform/LocalPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ripwell {

namespace {

Q_LOGGING_CATEGORY(lcCdio, "ripwell.cdio", QtWarningMsg)

void logFromCdio(cdio_log_level_t level, const char *message)
{
    if (level >= CDIO_LOG_WARN)
        qCInfo(lcCdio, "%s", message);
    else
        qCDebug(lcCdio, "%s", message);
}

// libcdio's own log handler ends the process on an error message, which a malformed CUE sheet
// chosen by the user is enough to cause; its messages go to a logging category instead.
void installLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(&logFromCdio); });
}

bool isCueSheet(const QString &path)
{
    return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

bool isDeviceNode(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

// Commands that carry only text (libcdio's reading of it is never used: the sheet's text is read
// here).
bool carriesOnlyText(const QByteArray &command)
{
    return command == "TITLE" || command == "PERFORMER" || command == "SONGWRITER" || command == "COMPOSER"
        || command == "ARRANGER" || command == "MESSAGE" || command == "REM" || command == "CDTEXTFILE";
}

// PREGAP and POSTGAP give silence that no image file holds. The audio is read from the files
// as they are, so the table is to count no sector for such a gap: libcdio refuses a sheet with a
// POSTGAP line, and is not to move a track's start by a PREGAP line either.
bool isUnheldGap(const QByteArray &command)
{
    return command == "PREGAP" || command == "POSTGAP";
}

// The sheet in the one form libcdio reads well: commands and their words in capitals, parted by
// single spaces, text lines (its reading of them is never used) and gap lines left out, and one
// FILE line, naming `imageLink`; an INDEX line of a sheet of several files is moved by where its
// file begins on the disc. None when an INDEX line lies past the end of its file, where the next one
// begins.
std::optional<QByteArray> sheetForLibcdio(const QList<QByteArray> &lines, const QByteArray &imageLink,
                                          const std::vector<ImageSegment> &segments)
{
    QByteArray text;
    qsizetype segment = -1;
    QByteArray lastName;
    for (const QByteArray &line : lines) {
        const QByteArray command = CueSheet::command(line);
        if (command.isEmpty() || carriesOnlyText(command) || isUnheldGap(command))
            continue;
        const CueSheet::Line cue = CueSheet::splitLine(line);
        if (cue.command == "FILE") {
            const auto file = CueSheet::fileName(cue.rest);
            if (!file)
                return std::nullopt;
            if (segment >= 0 && file->first == lastName)
                continue;
            lastName = file->first;
            if (++segment == 0)
                text += "FILE \"" + imageLink + "\" BINARY\n";
            continue;
        }
        if (cue.command == "INDEX" && segment >= 0) {
            const auto index = CueSheet::index(cue.rest);
            if (!index)
                return std::nullopt;
            const ImageSegment &in = segments[size_t(segment)];
            const bool last = size_t(segment) + 1 == segments.size();
            if (!last && index->second >= in.sectors)
                return std::nullopt;
            const qint64 at = in.discStart / CdDrive::sectorSize + index->second;
            text += QByteArray("INDEX ") + QByteArray::number(index->first).rightJustified(2, '0') + ' '
                + QByteArray::number(at / 4500).rightJustified(2, '0') + ':'
                + QByteArray::number(at / 75 % 60).rightJustified(2, '0') + ':'
                + QByteArray::number(at % 75).rightJustified(2, '0') + '\n';
            continue;
        }
        QByteArray rest = cue.rest;
        bool quoted = false;
        for (char &c : rest) {
            if (c == '"')
                quoted = !quoted;
            else if (c == '\t' && !quoted)
                c = ' ';
        }
        // A TRACK line's mode ("audio") and a FLAGS line's flags are words libcdio knows only in
        // capitals; the other lines hold numbers or codes.
        if (!quoted && !rest.contains('"'))
            rest = rest.toUpper();
        text += cue.command + ' ' + rest + '\n';
    }
    return text;
}

// The image files of a sheet, held open while the disc is read, and the copy of the sheet that
// libcdio reads the table of contents from, beside a stand-in for the image of the disc's size
// (libcdio reads no audio of it: the audio is read here, from the files).
struct SheetCopy {
    std::unique_ptr<QTemporaryDir> folder;
    std::vector<ImageSegment> segments;
    SheetCopy() = default;
    SheetCopy(const SheetCopy &) = delete;
    SheetCopy &operator=(const SheetCopy &) = delete;
    ~SheetCopy()
    {
        for (const ImageSegment &segment : segments)
            if (segment.fd >= 0)
                ::close(segment.fd);
    }
};

// libcdio reads a CUE sheet's audio from the file named like the sheet with ".bin", whatever the
// sheet's FILE line says, as raw little-endian sectors from its first byte, from one file only,
// and reads only some of what sheets hold. Every sheet is handed over as a copy in a private
// folder in the one form libcdio reads, beside a stand-in of the expected name; the folder lives
// as long as the handle. The image files named are opened here, each a regular file whose
// content is CD audio (raw, big-endian raw, or a WAVE file's data chunk).
CdIo_t *openCueSheet(const QString &source, SheetCopy &redirect, QList<QByteArray> &lines)
{
    std::optional<QList<QByteArray>> read = CueSheet::readLines(source, nullptr);
    if (!read)
        return nullptr;
    lines = std::move(*read);
    const CueSheet::Files files = CueSheet::files(source, lines);
    if (files.fault != CueSheet::Fault::none)
        return nullptr;
    qint64 discBytes = 0;
    for (const CueSheet::ImageFile &file : files.files) {
        // What is read is the very file checked here: a regular file, never a pipe or a device
        // a read would wait on.
        struct stat seen { };
        const int fd = openRegularFile(file.nativePath, &seen);
        if (fd < 0)
            return nullptr;
        ImageSegment segment;
        segment.path = file.path;
        segment.fd = fd;
        redirect.segments.push_back(segment);
        const ImageAudio audio = imageAudio(fd, file.type);
        if (!audio.isCDAudio())
            return nullptr;
        ImageSegment &added = redirect.segments.back();
        added.fileOffset = audio.dataOffset;
        added.dataBytes = audio.dataBytes;
        added.bigEndian = audio.format == ImageFormat::rawBigEndian;
        added.discStart = discBytes;
        added.sectors = (audio.dataBytes + CdDrive::sectorSize - 1) / CdDrive::sectorSize;
        discBytes = added.discEnd();
    }
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ripwell-cue-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    const QByteArray standIn = encodedPath(folder->filePath(QStringLiteral("image.bin")));
    const QString copy = folder->filePath(QStringLiteral("image.cue"));
    const std::optional<QByteArray> text = sheetForLibcdio(lines, standIn, redirect.segments);
    if (!text)
        return nullptr;
    // The stand-in takes no room: its size is a hole.
    const int standInFd = ::open(standIn.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (standInFd < 0)
        return nullptr;
    const bool sized = ::ftruncate(standInFd, off_t(discBytes)) == 0;
    ::close(standInFd);
    QFile out;
    if (!sized || !openFile(out, copy, QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(*text) != text->size()
        || !out.flush())
        return nullptr;
    out.close();
    CdIo_t *cdio = cdio_open_cue(encodedPath(copy).constData());
    if (cdio)
        redirect.folder = std::move(folder);
    return cdio;
}

CdIo_t *openCdio(const QString &source, SheetCopy &redirect, QList<QByteArray> &sheetLines)
{
    installLogHandler();
    const QByteArray path = encodedPath(source);
    if (isCueSheet(source))
        return openCueSheet(source, redirect, sheetLines);
    if (isDeviceNode(path))
        return cdio_open(path.constData(), DRIVER_DEVICE);
    return cdio_open(path.constData(), DRIVER_UNKNOWN);
}

std::optional<CdDrive::Contents> readContents(CdIo_t *cdio)
{
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return std::nullopt;
    CdDrive::Contents contents;
    for (int number = first; number < int(first) + int(count); ++number) {
        // libcdio's LBA already counts the 150 sectors before sector 0: the MSF scale.
        const lba_t start = cdio_get_track_lba(cdio, track_t(number));
        if (start == CDIO_INVALID_LBA)
            return std::nullopt;
        contents.tracks.append(
            {number, qint64(start), cdio_get_track_format(cdio, track_t(number)) == TRACK_FORMAT_AUDIO});
    }
    const lba_t leadout = cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadout == CDIO_INVALID_LBA)
        return std::nullopt;
    contents.leadoutSector = leadout;
    std::sort(contents.tracks.begin(), contents.tracks.end(),
              [](const auto &a, const auto &b) { return a.number < b.number; });
    return contents;
}

// A drive's CD-Text as libcdio hands it over, converted to UTF-8 from the disc's character set.
CdDrive::Text cdText(cdtext_t *text, track_t track)
{
    CdDrive::Text result;
    if (!text)
        return result;
    if (const char *title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, track))
        result.title = QString::fromUtf8(title);
    if (const char *performer = cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, track))
        result.performer = QString::fromUtf8(performer);
    return result;
}

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One entry per source: the open drive while anyone holds it, and a lock that lets one caller
// open it while callers for other sources go on (opening a struggling drive can take long).
struct RegistryEntry {
    std::weak_ptr<CdDrive> drive;
    std::shared_ptr<std::mutex> opening = std::make_shared<std::mutex>();
};

std::map<QString, RegistryEntry> &registry()
{
    static std::map<QString, RegistryEntry> drives;
    return drives;
}

} // namespace

struct CdDrive::Handle {
    explicit Handle(CdIo_t *cdio) : cdio(cdio) { }
    ~Handle() { cdio_destroy(cdio); }
    CdIo_t *const cdio;
    // The copy of a CUE sheet that libcdio reads, when the source is one; removed only after
    // libcdio's handle is destroyed.
    std::unique_ptr<SheetCopy> redirect;
};

CdDrive::CdDrive(QString source) : m_source(std::move(source))
{
}

CdDrive::~CdDrive() = default;

std::shared_ptr<CdDrive> CdDrive::open(const QString &source, int *error)
{
    auto fail = [error](int e) -> std::shared_ptr<CdDrive> {
        if (error)
            *error = e;
        return nullptr;
    };

    // libcdio reports no reason when it cannot open something; a plain open tells refused access
    // and missing files apart. O_NONBLOCK lets a drive without a disc open too.
    const QByteArray path = encodedPath(source);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errno);
    ::close(fd);

    const QString canonical = canonicalPath(source);
    const QString key = canonical.isEmpty() ? QFileInfo(source).absoluteFilePath() : canonical;

    std::shared_ptr<std::mutex> opening;
    {
        std::lock_guard lock(registryMutex());
        RegistryEntry &entry = registry()[key];
        if (auto existing = entry.drive.lock())
            return existing;
        opening = entry.opening;
    }
    std::lock_guard openLock(*opening);
    {
        std::lock_guard lock(registryMutex());
        if (auto existing = registry()[key].drive.lock())
            return existing; // opened by another caller while this one waited
    }

    auto redirect = std::make_unique<SheetCopy>();
    QList<QByteArray> sheetLines;
    CdIo_t *cdio = openCdio(source, *redirect, sheetLines);
    if (!cdio)
        return fail(EIO);
    std::shared_ptr<CdDrive> drive(new CdDrive(source));
    drive->m_handle = std::make_unique<Handle>(cdio);
    drive->m_handle->redirect = std::move(redirect);
    drive->m_contents = readContents(cdio);
    if (drive->m_contents && isCueSheet(source)) {
        drive->m_text = CueSheet::text(sheetLines);
    } else if (drive->m_contents) {
        cdtext_t *text = cdio_get_cdtext(cdio);
        const int last = drive->m_contents->tracks.constLast().number;
        drive->m_text.resize(last + 1);
        drive->m_text[0] = cdText(text, 0);
        for (const TrackEntry &track : std::as_const(drive->m_contents->tracks))
            drive->m_text[track.number] = cdText(text, track_t(track.number));
    }
    std::lock_guard lock(registryMutex());
    registry()[key].drive = drive;
    return drive;
}

qint64 CdDrive::readAudio(void *destination, qint64 count, qint64 byteOffset)
{
    if (count <= 0)
        return 0;
    if (!m_contents || byteOffset < 0)
        return -EINVAL;
    const qint64 endSector = m_contents->leadoutSector - msfOffset;
    const qint64 firstSector = byteOffset / sectorSize;
    if (firstSector >= endSector)
        return 0;
    const qint64 lastSector = std::min(endSector, (byteOffset + count + sectorSize - 1) / sectorSize);
    const qint64 sectors = lastSector - firstSector;
    if (m_handle->redirect && !m_handle->redirect->segments.empty()) {
        std::lock_guard lock(m_readMutex);
        return readImage(m_handle->redirect->segments, static_cast<char *>(destination),
                         std::min(count, lastSector * sectorSize - byteOffset), byteOffset);
    }

    // A read of whole sectors (as a rip's reads are) goes straight into the destination; any other
    // goes through a buffer of whole sectors.
    const qint64 skip = byteOffset - firstSector * sectorSize;
    const bool direct = skip == 0 && sectors * sectorSize <= count;
    std::vector<char> buffer;
    if (!direct)
        buffer.resize(size_t(sectors * sectorSize));
    char *const sectorData = direct ? static_cast<char *>(destination) : buffer.data();
    {
        std::lock_guard lock(m_readMutex);
        for (qint64 done = 0; done < sectors;) {
            const qint64 batch = std::min(sectorsPerCommand, sectors - done);
            errno = 0;
            const driver_return_code_t rc = cdio_read_audio_sectors(m_handle->cdio, sectorData + done * sectorSize,
                                                                    lsn_t(firstSector + done), uint32_t(batch));
            if (rc != DRIVER_OP_SUCCESS)
                return -(errno != 0 ? errno : EIO);
            done += batch;
        }
    }
    const qint64 available = std::min(count, sectors * sectorSize - skip);
    if (!direct)
        std::memcpy(destination, buffer.data() + skip, size_t(available));
    return available;
}

QString CdDrive::imageFileAt(qint64 byteOffset) const
{
    if (!m_handle->redirect)
        return {};
    for (const ImageSegment &segment : m_handle->redirect->segments)
        if (byteOffset < segment.discEnd())
            return segment.path;
    return m_handle->redirect->segments.empty() ? QString() : m_handle->redirect->segments.back().path;
}

QStringList CdDrive::driveDevices()
{
    installLogHandler();
    QStringList devices;
    char **list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return devices;
    for (char **device = list; *device; ++device)
        devices.append(decodedPath(*device));
    cdio_free_device_list(list);
    return devices;
}

CdDrive::DiscKind CdDrive::discKind(const QString &device)
{
    installLogHandler();
    const QByteArray path = encodedPath(device);
    // libcdio takes a drive it may not open for an empty one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? DiscKind::refused : DiscKind::none;
    ::close(fd);
    CdIo_t *cdio = cdio_open(path.constData(), DRIVER_DEVICE);
    if (!cdio)
        return DiscKind::none;
    // Judged by the tracks themselves: an enhanced CD (audio session, then a data session)
    // counts as mixed whatever mode the drive reports for the disc as a whole.
    const std::optional<Contents> contents = readContents(cdio);
    cdio_destroy(cdio);
    if (!contents)
        return DiscKind::none;
    const auto audio = std::count_if(contents->tracks.cbegin(), contents->tracks.cend(),
                                     [](const TrackEntry &t) { return t.isAudio; });
    if (audio == 0)
        return DiscKind::data;
    return audio == contents->tracks.size() ? DiscKind::audio : DiscKind::mixed;
}

bool CdDrive::eject(const QString &device)
{
    installLogHandler();
    const QByteArray path = encodedPath(device);
    return cdio_eject_media_drive(path.constData()) == DRIVER_OP_SUCCESS;
}

} // namespace ripwell
