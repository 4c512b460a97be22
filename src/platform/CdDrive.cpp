#include "platform/CdDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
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

// The lines of a CUE sheet, without their line ends; none for a file too big to be one (a sheet
// is a few kilobytes, and even one with very long text lines stays far below this).
QList<QByteArray> readCueLines(const QString &cuePath)
{
    constexpr qint64 kMaxSheetBytes = 16 * 1024 * 1024;
    QFile file(cuePath);
    const QFileInfo info(cuePath);
    if (!info.isFile() || info.size() > kMaxSheetBytes || !file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.read(kMaxSheetBytes).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3); // a byte-order mark
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of the first word of `text`: words are parted by spaces or TABs.
qsizetype wordEnd(const QByteArray &text)
{
    qsizetype end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return end;
}

// A line of a CUE sheet: its command in capitals, and what follows it.
struct CueLine {
    QByteArray command;
    QByteArray rest;
};

CueLine splitCueLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype end = wordEnd(trimmed);
    return {trimmed.left(end).toUpper(), trimmed.mid(end).trimmed()};
}

// The name a FILE line gives and where what follows the name (its type) begins in `rest`; none
// for a quoted name that isn't closed.
std::optional<std::pair<QByteArray, qsizetype>> cueFileName(const QByteArray &rest)
{
    if (rest.startsWith('"')) {
        const qsizetype close = rest.indexOf('"', 1);
        if (close < 0)
            return std::nullopt;
        return std::pair(rest.mid(1, close - 1), close + 1);
    }
    const qsizetype end = wordEnd(rest);
    return std::pair(rest.left(end), end);
}

// A CUE sheet's text is UTF-8 when its bytes are valid UTF-8, else ISO-8859-1 (what older tools
// write).
QString decodeSheetText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(bytes);
}

// The image file of a sheet, found where the FILE line says.
struct CueImage {
    QString path;          // as the sheet's text reads (for messages)
    QByteArray nativePath; // the file to open
};

// Where the audio of a CUE sheet is: the file its FILE line names, relative to the sheet's folder;
// none when the sheet names no file or several different ones. The name is read by the rule of the
// sheet's text (UTF-8, else ISO-8859-1); when no file has that name, a file named by the line's
// very bytes is taken.
std::optional<CueImage> cueImagePath(const QString &cuePath, QList<QByteArray> &lines)
{
    const QFileInfo info(cuePath);
    lines = readCueLines(cuePath);
    std::optional<QByteArray> name;
    for (const QByteArray &line : std::as_const(lines)) {
        const CueLine cue = splitCueLine(line);
        if (cue.command != "FILE")
            continue;
        const auto file = cueFileName(cue.rest);
        if (!file || file->first.isEmpty() || file->first.contains('\0') || (name && *name != file->first))
            return std::nullopt;
        name = file->first;
    }
    if (!name)
        return std::nullopt;
    const QDir folder(info.absolutePath());
    CueImage image;
    image.path = QDir::cleanPath(folder.absoluteFilePath(decodeSheetText(*name)));
    image.nativePath = QFile::encodeName(image.path);
    struct stat seen {};
    if (::stat(image.nativePath.constData(), &seen) != 0) {
        const QByteArray raw = name->startsWith('/') ? *name : QFile::encodeName(folder.absolutePath()) + '/' + *name;
        if (::stat(raw.constData(), &seen) == 0)
            image.nativePath = raw;
    }
    return image;
}

// Whether the sheet numbers its tracks 1, 2, 3, … as a CD's tracks are. libcdio trusts the
// numbers it reads and writes out of bounds for a first track from 69 on.
bool tracksNumberedInOrder(const QList<QByteArray> &lines)
{
    int expected = 1;
    for (const QByteArray &line : lines) {
        const CueLine cue = splitCueLine(line);
        if (cue.command != "TRACK" || cue.rest.isEmpty())
            continue;
        bool ok = false;
        if (cue.rest.left(wordEnd(cue.rest)).toInt(&ok) != expected || !ok)
            return false;
        ++expected;
    }
    return true;
}

// The text of a sheet longer than this is cut: no title or name is that long, and a tool reading
// the sheet is not to choke on it.
constexpr qsizetype kMaxTextBytes = 512;

// `bytes` cut to kMaxTextBytes, never inside a UTF-8 sequence.
QByteArray cutText(const QByteArray &bytes)
{
    if (bytes.size() <= kMaxTextBytes)
        return bytes;
    qsizetype end = kMaxTextBytes;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

// libcdio reads a sheet in lines of a few kilobytes at most; no line it needs is anywhere near this.
constexpr qsizetype kMaxLibcdioLineBytes = 256;

// Commands that carry only text (libcdio's reading of it is never used: the sheet's text is read
// here).
bool carriesOnlyText(const QByteArray &command)
{
    return command == "TITLE" || command == "PERFORMER" || command == "SONGWRITER" || command == "COMPOSER"
        || command == "ARRANGER" || command == "MESSAGE" || command == "REM" || command == "CDTEXTFILE";
}

// The sheet as libcdio reads it well: words parted by single spaces, long text lines left out (its
// reading of them is never used), and the FILE line naming `imageLink`.
QByteArray sheetForLibcdio(const QList<QByteArray> &lines, const QByteArray &imageLink)
{
    QByteArray text;
    for (const QByteArray &line : lines) {
        const CueLine cue = splitCueLine(line);
        if (cue.command.isEmpty())
            continue;
        if (cue.command == "FILE") {
            // The file type after the name (BINARY, WAVE, …) is kept.
            const auto file = cueFileName(cue.rest);
            const QByteArray type = file ? cue.rest.mid(file->second).trimmed() : QByteArray();
            text += "FILE \"" + imageLink + "\" " + type + '\n';
            continue;
        }
        if (carriesOnlyText(cue.command) && line.size() > kMaxLibcdioLineBytes)
            continue;
        QByteArray rest = cue.rest;
        bool quoted = false;
        for (char &c : rest) {
            if (c == '"')
                quoted = !quoted;
            else if (c == '\t' && !quoted)
                c = ' ';
        }
        text += cue.command + ' ' + rest + '\n';
    }
    return text;
}

// Whether libcdio reads the sheet as it is: its image is where libcdio looks (named like the
// sheet, with ".bin"), and it has no TAB and no text line too long.
bool libcdioReadsAsIs(const QList<QByteArray> &lines, const CueImage &image, const QString &expected)
{
    if (image.nativePath != QFile::encodeName(expected))
        return false;
    return std::none_of(lines.cbegin(), lines.cend(), [](const QByteArray &line) {
        return line.contains('\t') || line.size() > kMaxLibcdioLineBytes;
    });
}

// libcdio reads a CUE sheet's audio from the file named like the sheet with ".bin", whatever the
// sheet's FILE line says, and reads only some of what sheets hold. Any other sheet is handed over
// as a copy in a private folder in the form libcdio reads, beside a link of the expected name to
// the file the sheet names; the folder lives as long as the handle.
CdIo_t *openCueSheet(const QString &source, std::unique_ptr<QTemporaryDir> &redirect)
{
    const QFileInfo sheet(source);
    QList<QByteArray> lines;
    const std::optional<CueImage> image = cueImagePath(source, lines);
    if (!tracksNumberedInOrder(lines))
        return nullptr;
    const QString expected = sheet.absolutePath() + QLatin1Char('/') + sheet.completeBaseName() + QStringLiteral(".bin");
    struct stat seen {};
    if (!image || ::stat(image->nativePath.constData(), &seen) != 0 || !S_ISREG(seen.st_mode)
        || libcdioReadsAsIs(lines, *image, expected))
        return cdio_open_cue(QFile::encodeName(source).constData());

    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ripwell-cue-XXXXXX"));
    if (!folder->isValid())
        return cdio_open_cue(QFile::encodeName(source).constData());
    const QByteArray link = QFile::encodeName(folder->filePath(QStringLiteral("image.bin")));
    const QString copy = folder->filePath(QStringLiteral("image.cue"));
    if (::symlink(image->nativePath.constData(), link.constData()) != 0)
        return nullptr;
    const QByteArray text = sheetForLibcdio(lines, link);
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.flush())
        return nullptr;
    out.close();
    CdIo_t *cdio = cdio_open_cue(QFile::encodeName(copy).constData());
    if (cdio)
        redirect = std::move(folder);
    return cdio;
}

CdIo_t *openCdio(const QString &source, std::unique_ptr<QTemporaryDir> &redirect)
{
    installLogHandler();
    const QByteArray path = QFile::encodeName(source);
    if (isCueSheet(source))
        return openCueSheet(source, redirect);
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
        contents.tracks.append({number, qint64(start), cdio_get_track_format(cdio, track_t(number)) == TRACK_FORMAT_AUDIO});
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

// The value of a CUE command: a quoted text up to the closing quote, or the rest of the line.
QByteArray cueValue(const QByteArray &rest)
{
    if (!rest.startsWith('"'))
        return rest.trimmed();
    const qsizetype close = rest.indexOf('"', 1);
    return close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
}

// The TITLE and PERFORMER lines of a CUE sheet: those before the first TRACK are the disc's, the
// others belong to the track above them. libcdio decodes the sheet as ISO-8859-1 whatever it
// holds, so the text is read here, from the sheet's own bytes; a text too long is cut.
QList<CdDrive::Text> cueSheetText(const QList<QByteArray> &lines)
{
    QList<CdDrive::Text> text(1);
    int track = 0;
    for (const QByteArray &line : lines) {
        const CueLine cue = splitCueLine(line);
        if (cue.rest.isEmpty())
            continue;
        if (cue.command == "TRACK") {
            bool ok = false;
            const int number = cue.rest.left(wordEnd(cue.rest)).toInt(&ok);
            // The sheet's numbers were checked to run 1, 2, 3, … before it was opened.
            track = ok && number > 0 && number < 100 ? number : 0;
            if (track >= text.size())
                text.resize(track + 1);
        } else if (cue.command == "TITLE" || cue.command == "PERFORMER") {
            const QString value = decodeSheetText(cutText(cueValue(cue.rest)));
            (cue.command == "TITLE" ? text[track].title : text[track].performer) = value;
        }
    }
    return text;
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
    Handle(CdIo_t *cdio, std::unique_ptr<QTemporaryDir> redirect) : cdio(cdio), redirect(std::move(redirect)) {}
    ~Handle() { cdio_destroy(cdio); }
    CdIo_t *const cdio;
    // The corrected copy of a CUE sheet that libcdio reads, when there is one.
    const std::unique_ptr<QTemporaryDir> redirect;
};

CdDrive::CdDrive(QString source) : m_source(std::move(source)) {}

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
    const QByteArray path = QFile::encodeName(source);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    ::close(fd);

    const QFileInfo info(source);
    const QString key = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();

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

    std::unique_ptr<QTemporaryDir> redirect;
    CdIo_t *cdio = openCdio(source, redirect);
    if (!cdio)
        return fail(EIO);
    std::shared_ptr<CdDrive> drive(new CdDrive(source));
    drive->m_handle = std::make_unique<Handle>(cdio, std::move(redirect));
    drive->m_contents = readContents(cdio);
    if (drive->m_contents && isCueSheet(source)) {
        drive->m_text = cueSheetText(readCueLines(source));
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

std::optional<CdDrive::ImageFile> CdDrive::cueImageFile(const QString &cuePath)
{
    QList<QByteArray> lines;
    const std::optional<CueImage> image = cueImagePath(cuePath, lines);
    if (!image)
        return std::nullopt;
    return ImageFile{image->path, image->nativePath};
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
            const driver_return_code_t rc = cdio_read_audio_sectors(
                m_handle->cdio, sectorData + done * sectorSize, lsn_t(firstSector + done), uint32_t(batch));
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

QStringList CdDrive::driveDevices()
{
    installLogHandler();
    QStringList devices;
    char **list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return devices;
    for (char **device = list; *device; ++device)
        devices.append(QFile::decodeName(*device));
    cdio_free_device_list(list);
    return devices;
}

CdDrive::DiscKind CdDrive::discKind(const QString &device)
{
    installLogHandler();
    const QByteArray path = QFile::encodeName(device);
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
    const QByteArray path = QFile::encodeName(device);
    return cdio_eject_media_drive(path.constData()) == DRIVER_OP_SUCCESS;
}

} // namespace ripwell
