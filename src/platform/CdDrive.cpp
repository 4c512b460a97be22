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

#include "platform/LocalPaths.h"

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

// A sheet is a few kilobytes; even one with very long text lines stays far below this.
constexpr qint64 kMaxSheetBytes = 16 * 1024 * 1024;
// A CD holds at most 99 tracks.
constexpr int kMaxTracks = 99;

// Opens a file of a disc image for reading without waiting on it: a named pipe or a device would
// block a plain open until another program answers. -errno on failure, -EINVAL for anything but a
// regular file.
int openRegularFile(const QByteArray &path, struct stat *seen)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -errno;
    if (::fstat(fd, seen) != 0 || !S_ISREG(seen->st_mode)) {
        const int error = S_ISREG(seen->st_mode) ? errno : EINVAL;
        ::close(fd);
        return -error;
    }
    return fd;
}

// The bytes of a sheet: as many as the file holds, never more than the limit (plus one, to tell a
// sheet over it).
std::optional<QByteArray> readSheetBytes(const QByteArray &path, CdDrive::SheetFault *fault)
{
    struct stat seen { };
    const int fd = openRegularFile(path, &seen);
    if (fd < 0) {
        *fault = fd == -EINVAL ? CdDrive::SheetFault::notAFile : CdDrive::SheetFault::unreadable;
        return std::nullopt;
    }
    QByteArray bytes;
    if (seen.st_size > kMaxSheetBytes) {
        ::close(fd);
        *fault = CdDrive::SheetFault::tooLarge;
        return std::nullopt;
    }
    // The file may grow while it is read: what lies past the limit is never read.
    bytes.resize(qsizetype(std::min<qint64>(seen.st_size, kMaxSheetBytes) + 1));
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > kMaxSheetBytes)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 4096, kMaxSheetBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            *fault = CdDrive::SheetFault::unreadable;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    if (done > kMaxSheetBytes) {
        *fault = CdDrive::SheetFault::tooLarge;
        return std::nullopt;
    }
    bytes.truncate(done);
    return bytes;
}

// A sheet written in UTF-16 (with its byte-order mark, as tools that write it put one) read as
// UTF-8; any other sheet as it is, without a UTF-8 byte-order mark.
QByteArray sheetInUtf8(const QByteArray &bytes)
{
    const bool little = bytes.startsWith("\xFF\xFE");
    const bool big = bytes.startsWith("\xFE\xFF");
    if (little || big) {
        QStringDecoder utf16(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = utf16.decode(QByteArrayView(bytes).sliced(2));
        return text.toUtf8();
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    return bytes;
}

// The lines of a sheet without their line ends, which are LF, CRLF or a lone CR (older Mac tools).
QList<QByteArray> sheetLines(QByteArray text)
{
    if (text.contains('\r'))
        text.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines of a CUE sheet, without their line ends; none, with the reason, for a file that is
// no sheet to read.
std::optional<QList<QByteArray>> readCueLines(const QString &cuePath, CdDrive::SheetFault *fault)
{
    CdDrive::SheetFault ignored = CdDrive::SheetFault::none;
    if (!fault)
        fault = &ignored;
    *fault = CdDrive::SheetFault::none;
    const std::optional<QByteArray> bytes = readSheetBytes(encodedPath(cuePath), fault);
    if (!bytes)
        return std::nullopt;
    return sheetLines(sheetInUtf8(*bytes));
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

// The command of a line, as splitCueLine gives it, without copying the rest of the line (which
// may be long): most passes over a sheet look only for lines of one command.
QByteArray cueCommand(const QByteArray &line)
{
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype begin = 0;
    while (begin < line.size() && isSpace(line[begin]))
        ++begin;
    // The word ends at the first space or TAB (found by the library's search: a line may be long).
    const qsizetype space = line.indexOf(' ', begin);
    const qsizetype tab = line.indexOf('\t', begin);
    qsizetype end = std::min(space < 0 ? line.size() : space, tab < 0 ? line.size() : tab);
    if (end == line.size())
        while (end > begin && isSpace(line[end - 1]))
            --end;
    return line.sliced(begin, end - begin).toUpper();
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

// What Windows-1252 puts at 0x80–0x9F, where ISO-8859-1 has control characters; the five bytes
// it leaves unused stay those control characters.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A CUE sheet's text is UTF-8 when its bytes are valid UTF-8, else Windows-1252 (what older tools
// write; it agrees with ISO-8859-1 on every printable character and has the typographic quotes
// and dashes where ISO-8859-1 has control characters).
QString decodeSheetText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        text[i] = c >= 0x80 && c < 0xA0 ? QChar(kWindows1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

// The image file of a sheet, found where the FILE line says.
struct CueImage {
    QString path;          // as the sheet's text reads (for messages)
    QByteArray nativePath; // the file to open
};

bool exists(const QByteArray &path)
{
    struct stat seen { };
    return ::lstat(path.constData(), &seen) == 0;
}

// Where the audio of a CUE sheet is: the file its FILE line names, relative to the sheet's folder;
// none when the sheet names no file or several different ones. The name is read by the rule of the
// sheet's text (UTF-8, else Windows-1252); when no file has that name, a file named by the line's
// very bytes is taken, or one whose name is the same text in the other Unicode normal form (a
// sheet copied between systems that compose accents differently).
std::optional<CueImage> cueImagePath(const QString &cuePath, const QList<QByteArray> &lines)
{
    std::optional<QByteArray> name;
    for (const QByteArray &line : lines) {
        if (cueCommand(line) != "FILE")
            continue;
        const CueLine cue = splitCueLine(line);
        const auto file = cueFileName(cue.rest);
        if (!file || file->first.isEmpty() || file->first.contains('\0') || (name && *name != file->first))
            return std::nullopt;
        name = file->first;
    }
    if (!name)
        return std::nullopt;
    const QString folder = QFileInfo(cuePath).absolutePath();
    const QString text = decodeSheetText(*name);
    auto inFolder = [&](const QString &fileName) {
        return fileName.startsWith(QLatin1Char('/')) ? QDir::cleanPath(fileName)
                                                     : QDir::cleanPath(folder + QLatin1Char('/') + fileName);
    };
    CueImage image;
    image.path = inFolder(text);
    image.nativePath = encodedPath(image.path);
    if (exists(image.nativePath))
        return image;
    const QByteArray raw = name->startsWith('/') ? *name : encodedPath(folder) + '/' + *name;
    if (exists(raw)) {
        image.nativePath = raw;
        return image;
    }
    for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QByteArray other = encodedPath(inFolder(text.normalized(form)));
        if (other != image.nativePath && exists(other)) {
            image.nativePath = other;
            return image;
        }
    }
    return image;
}

// Whether the sheet numbers its tracks 1, 2, 3, … as a CD's tracks are. libcdio trusts the
// numbers it reads and writes out of bounds for a first track from 69 on.
bool tracksNumberedInOrder(const QList<QByteArray> &lines)
{
    int expected = 1;
    for (const QByteArray &line : lines) {
        if (cueCommand(line) != "TRACK")
            continue;
        const CueLine cue = splitCueLine(line);
        if (cue.rest.isEmpty())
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

// Commands that carry only text (libcdio's reading of it is never used: the sheet's text is read
// here).
bool carriesOnlyText(const QByteArray &command)
{
    return command == "TITLE" || command == "PERFORMER" || command == "SONGWRITER" || command == "COMPOSER"
        || command == "ARRANGER" || command == "MESSAGE" || command == "REM" || command == "CDTEXTFILE";
}

// The sheet in the one form libcdio reads well: commands and their words in capitals, parted by
// single spaces, text lines left out (its reading of them is never used), and the FILE line
// naming `imageLink`.
QByteArray sheetForLibcdio(const QList<QByteArray> &lines, const QByteArray &imageLink)
{
    QByteArray text;
    for (const QByteArray &line : lines) {
        const QByteArray command = cueCommand(line);
        if (command.isEmpty() || carriesOnlyText(command))
            continue;
        const CueLine cue = splitCueLine(line);
        if (cue.command == "FILE") {
            // The file type after the name (BINARY, WAVE, …) is kept.
            const auto file = cueFileName(cue.rest);
            const QByteArray type = file ? cue.rest.mid(file->second).trimmed().toUpper() : QByteArray();
            text += "FILE \"" + imageLink + "\" " + type + '\n';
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

// The number of TRACK lines of a sheet.
int trackLineCount(const QList<QByteArray> &lines)
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const QByteArray &line) { return cueCommand(line) == "TRACK"; }));
}

// The copy of a CUE sheet that libcdio reads, and the image file its link leads to.
struct SheetCopy {
    std::unique_ptr<QTemporaryDir> folder;
    int imageFd = -1;
    SheetCopy() = default;
    SheetCopy(const SheetCopy &) = delete;
    SheetCopy &operator=(const SheetCopy &) = delete;
    ~SheetCopy()
    {
        if (imageFd >= 0)
            ::close(imageFd);
    }
};

// libcdio reads a CUE sheet's audio from the file named like the sheet with ".bin", whatever the
// sheet's FILE line says, and reads only some of what sheets hold. Every sheet is handed over as
// a copy in a private folder in the one form libcdio reads, beside a link of the expected name to
// the image file, held open meanwhile; the folder lives as long as the handle.
CdIo_t *openCueSheet(const QString &source, SheetCopy &redirect, QList<QByteArray> &lines)
{
    std::optional<QList<QByteArray>> read = readCueLines(source, nullptr);
    if (!read)
        return nullptr;
    lines = std::move(*read);
    const std::optional<CueImage> image = cueImagePath(source, lines);
    if (!image || trackLineCount(lines) > kMaxTracks || !tracksNumberedInOrder(lines))
        return nullptr;
    // What libcdio opens is the very file checked here: a regular file, never a pipe or a device
    // it would wait on.
    struct stat seen { };
    const int fd = openRegularFile(image->nativePath, &seen);
    if (fd < 0)
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ripwell-cue-XXXXXX"));
    const QByteArray link = encodedPath(folder->filePath(QStringLiteral("image.bin")));
    const QString copy = folder->filePath(QStringLiteral("image.cue"));
    const QByteArray target = "/proc/self/fd/" + QByteArray::number(fd);
    CdIo_t *cdio = nullptr;
    if (folder->isValid() && ::symlink(target.constData(), link.constData()) == 0) {
        const QByteArray text = sheetForLibcdio(lines, link);
        QFile out;
        if (openFile(out, copy, QIODevice::WriteOnly | QIODevice::NewOnly) && out.write(text) == text.size()
            && out.flush()) {
            out.close();
            cdio = cdio_open_cue(encodedPath(copy).constData());
        }
    }
    if (!cdio) {
        ::close(fd);
        return nullptr;
    }
    redirect.folder = std::move(folder);
    redirect.imageFd = fd;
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
        const QByteArray command = cueCommand(line);
        if (command != "TRACK" && command != "TITLE" && command != "PERFORMER")
            continue;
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
        drive->m_text = cueSheetText(sheetLines);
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

std::optional<CdDrive::ImageFile> CdDrive::cueImageFile(const QString &cuePath, SheetFault *fault)
{
    SheetFault ignored = SheetFault::none;
    if (!fault)
        fault = &ignored;
    const std::optional<QList<QByteArray>> lines = readCueLines(cuePath, fault);
    if (!lines)
        return std::nullopt;
    if (trackLineCount(*lines) > kMaxTracks) {
        *fault = SheetFault::tooManyTracks;
        return std::nullopt;
    }
    const std::optional<CueImage> image = cueImagePath(cuePath, *lines);
    if (!image)
        return std::nullopt;
    return ImageFile{image->path, image->nativePath};
}

std::optional<CdDrive::ImageFile> CdDrive::firstCueImageFile(const QString &cuePath)
{
    struct stat seen { };
    const int fd = openRegularFile(encodedPath(cuePath), &seen);
    if (fd < 0)
        return std::nullopt;
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray bytes;
    std::optional<QByteArray> fileLine;
    qsizetype scanned = 0;  // where the next line to look at starts
    qsizetype searched = 0; // how far its end has been looked for
    while (!fileLine && bytes.size() <= kMaxSheetBytes) {
        const qsizetype done = bytes.size();
        bytes.resize(done + kChunk);
        ssize_t got;
        do
            got = ::read(fd, bytes.data() + done, size_t(kChunk));
        while (got < 0 && errno == EINTR);
        bytes.truncate(done + std::max<ssize_t>(got, 0));
        const bool atEnd = got <= 0;
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
            ::close(fd);
            const std::optional<QList<QByteArray>> lines = readCueLines(cuePath, nullptr);
            if (!lines)
                return std::nullopt;
            const auto line = std::find_if(lines->cbegin(), lines->cend(),
                                           [](const QByteArray &l) { return cueCommand(l) == "FILE"; });
            if (line == lines->cend())
                return std::nullopt;
            fileLine = *line;
            break;
        }
        for (;;) {
            qsizetype end = std::max(scanned, searched);
            while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            searched = end;
            if (end == bytes.size() && !atEnd)
                break; // a line not yet read to its end
            QByteArray line = bytes.sliced(scanned, end - scanned);
            if (scanned == 0 && line.startsWith("\xEF\xBB\xBF"))
                line.remove(0, 3);
            if (cueCommand(line) == "FILE") {
                fileLine = line;
                break;
            }
            scanned = end + 1;
            if (scanned >= bytes.size())
                break;
        }
        if (atEnd)
            break;
    }
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF"))
        ::close(fd);
    if (!fileLine)
        return std::nullopt;
    const std::optional<CueImage> image = cueImagePath(cuePath, {*fileLine});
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
