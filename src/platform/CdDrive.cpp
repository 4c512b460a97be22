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
#include <dirent.h>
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

// The encoding of a sheet's text, when it is not UTF-8 or an 8-bit one: UTF-32 or UTF-16 with
// a byte-order mark, or, without one, as the zero bytes of a sheet's ASCII commands give away.
std::optional<QStringDecoder::Encoding> wideEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
        return QStringDecoder::Utf32LE;
    if (bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return QStringDecoder::Utf32BE;
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder::Utf16BE;
    if (bytes.size() < 4 || !bytes.contains('\0'))
        return std::nullopt;
    // Without a mark: the first word of a sheet is an ASCII command, each of its characters one
    // byte among zeros.
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    if (b[0] && !b[1] && !b[2] && !b[3])
        return QStringDecoder::Utf32LE;
    if (!b[0] && !b[1] && !b[2] && b[3])
        return QStringDecoder::Utf32BE;
    if (b[0] && !b[1] && b[2] && !b[3])
        return QStringDecoder::Utf16LE;
    if (!b[0] && b[1] && !b[2] && b[3])
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

// Whether bytes are text: no zero bytes, and control characters a text file doesn't hold (TAB,
// the line ends, form feed and the DOS end-of-file mark are fine) no more than a stray few.
bool isText(QByteArrayView bytes)
{
    if (bytes.contains('\0'))
        return false;
    const auto controls = std::count_if(bytes.begin(), bytes.end(), [](char c) {
        const uchar u = uchar(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1A;
    });
    return controls <= 4 || controls * 32 <= bytes.size();
}

// A sheet written in UTF-16 or UTF-32 read as UTF-8; any other sheet as it is, without a UTF-8
// byte-order mark. None for a file that holds no text.
std::optional<QByteArray> sheetInUtf8(const QByteArray &bytes)
{
    if (const auto encoding = wideEncoding(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        const qsizetype mark = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ? 2
            : bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))                           ? 4
                                                                                            : 0;
        const qsizetype skip = (*encoding == QStringDecoder::Utf32LE && mark) ? 4 : mark;
        QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
        if (decoder.hasError())
            return std::nullopt;
        const QByteArray utf8 = text.toUtf8();
        if (!isText(utf8))
            return std::nullopt;
        return utf8;
    }
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (!isText(text))
        return std::nullopt;
    return text;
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
    const std::optional<QByteArray> text = sheetInUtf8(*bytes);
    if (!text) {
        *fault = CdDrive::SheetFault::notText;
        return std::nullopt;
    }
    return sheetLines(*text);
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

// The image file of a sheet, found where the FILE line says.
struct CueImage {
    QString path;               // as the sheet's text reads (for messages)
    QByteArray nativePath;      // the file to open
    QStringList sameButForCase; // when the name isn't found, the folder's names that differ from it in case alone
};

bool exists(const QByteArray &path)
{
    struct stat seen { };
    return ::lstat(path.constData(), &seen) == 0;
}

// The names in `folder` that equal `name` without regard to letter case.
QList<QByteArray> namesAlikeButForCase(const QByteArray &folder, const QString &name)
{
    QList<QByteArray> found;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        const QString decoded = decodedPath(entryName);
        if (decoded.compare(name, Qt::CaseInsensitive) == 0
            || decoded.normalized(QString::NormalizationForm_C)
                    .compare(name.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive)
                == 0)
            found.append(entryName);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Where a FILE line's name leads, relative to the sheet's folder. The name is read by the rule of
// the sheet's text (UTF-8, else Windows-1252); when no file has that name, a file named by the
// line's very bytes is taken, or one whose name is the same text in the other Unicode normal form
// (a sheet copied between systems that compose accents differently), or the one file in its
// folder whose name differs from it in letter case alone (sheets written on systems that ignore
// case). When that is several files, none is taken: they are listed.
CueImage resolveImageName(const QString &cuePath, const QByteArray &name)
{
    const QString folder = QFileInfo(cuePath).absolutePath();
    const QString text = decodeSheetText(name);
    auto inFolder = [&](const QString &fileName) {
        return fileName.startsWith(QLatin1Char('/')) ? QDir::cleanPath(fileName)
                                                     : QDir::cleanPath(folder + QLatin1Char('/') + fileName);
    };
    CueImage image;
    image.path = inFolder(text);
    image.nativePath = encodedPath(image.path);
    if (exists(image.nativePath))
        return image;
    const QByteArray raw = name.startsWith('/') ? name : encodedPath(folder) + '/' + name;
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
    // The path is absolute and clean: its last name follows the last slash.
    const qsizetype slash = image.path.lastIndexOf(QLatin1Char('/'));
    const QByteArray parent = encodedPath(slash > 0 ? image.path.left(slash) : QStringLiteral("/"));
    const QList<QByteArray> alike = namesAlikeButForCase(parent, image.path.mid(slash + 1));
    if (alike.size() == 1)
        image.nativePath = parent + '/' + alike.first();
    else
        for (const QByteArray &other : alike)
            image.sameButForCase.append(decodedPath(other));
    return image;
}

// The number of TRACK lines of a sheet.
int trackLineCount(const QList<QByteArray> &lines)
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const QByteArray &line) { return cueCommand(line) == "TRACK"; }));
}

// A time of a sheet, "mm:ss:ff" (minutes, seconds, frames of 1/75 s), in frames; none for one no
// CD can have.
std::optional<qint64> cueFrames(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 3)
        return std::nullopt;
    qint64 values[3];
    for (int i = 0; i < 3; ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part.size() > 4
            || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        values[i] = part.toLongLong();
    }
    if (values[1] >= 60 || values[2] >= 75)
        return std::nullopt;
    return (values[0] * 60 + values[1]) * 75 + values[2];
}

// An INDEX line's number (0–99) and time; none for a line no CD can have.
std::optional<std::pair<int, qint64>> cueIndex(const QByteArray &rest)
{
    const qsizetype end = wordEnd(rest);
    bool ok = false;
    const QByteArray number = rest.left(end);
    const int value = number.toInt(&ok);
    if (!ok || value < 0 || value > 99 || number.startsWith('+') || number.startsWith('-'))
        return std::nullopt;
    const std::optional<qint64> frames = cueFrames(rest.mid(end).trimmed());
    if (!frames)
        return std::nullopt;
    return std::pair(value, *frames);
}

// A sheet's image files in the order the FILE lines give them (a line naming the file of the line
// before it goes on in that file), after the checks that no CD could have it: more than 99
// tracks, tracks not numbered 1, 2, 3, … (libcdio trusts the numbers it reads and writes out of
// bounds for a first track from 69 on), INDEX lines of impossible numbers or times.
CdDrive::SheetFiles sheetFiles(const QString &cuePath, const QList<QByteArray> &lines)
{
    using Fault = CdDrive::SheetFault;
    CdDrive::SheetFiles result;
    auto fail = [&result](Fault fault, const QByteArray &line = {}) {
        result.fault = fault;
        result.faultLine = line.isEmpty() ? QString() : decodeSheetText(cutText(line.trimmed()));
        result.files.clear();
        return result;
    };
    if (trackLineCount(lines) > kMaxTracks)
        return fail(Fault::tooManyTracks);
    int expectedTrack = 1;
    QByteArray lastName;
    for (const QByteArray &line : lines) {
        const QByteArray command = cueCommand(line);
        if (command == "TRACK") {
            const CueLine cue = splitCueLine(line);
            bool ok = false;
            if (cue.rest.left(wordEnd(cue.rest)).toInt(&ok) != expectedTrack || !ok)
                return fail(Fault::misnumberedTracks, line);
            ++expectedTrack;
        } else if (command == "INDEX") {
            if (!cueIndex(splitCueLine(line).rest))
                return fail(Fault::impossibleIndex, line);
        } else if (command == "FILE") {
            const CueLine cue = splitCueLine(line);
            const auto file = cueFileName(cue.rest);
            if (!file || file->first.isEmpty() || file->first.contains('\0'))
                return fail(Fault::brokenFileLine, line);
            if (!result.files.isEmpty() && file->first == lastName)
                continue;
            lastName = file->first;
            const CueImage image = resolveImageName(cuePath, file->first);
            if (!image.sameButForCase.isEmpty()) {
                fail(Fault::ambiguousImageName);
                result.files = {{image.path, image.nativePath, {}}};
                result.sameButForCase = image.sameButForCase;
                return result;
            }
            result.files.append({image.path, image.nativePath, cue.rest.mid(file->second).trimmed().toUpper()});
        }
    }
    if (result.files.isEmpty())
        return fail(Fault::noImageFile);
    return result;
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

// One image file of a sheet as a stretch of the disc: its audio, from `fileOffset` on, fills
// `sectors` whole sectors from byte `discStart` of the disc (a last sector the file fills only in
// part reads as silence where the file has no more).
struct ImageSegment {
    QString path; // as the sheet's text reads (for messages)
    int fd = -1;
    qint64 fileOffset = 0;
    qint64 dataBytes = 0;
    qint64 discStart = 0;
    qint64 sectors = 0;
    bool bigEndian = false;
    qint64 discEnd() const { return discStart + sectors * CdDrive::sectorSize; }
};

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
        const QByteArray command = cueCommand(line);
        if (command.isEmpty() || carriesOnlyText(command) || isUnheldGap(command))
            continue;
        const CueLine cue = splitCueLine(line);
        if (cue.command == "FILE") {
            const auto file = cueFileName(cue.rest);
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
            const auto index = cueIndex(cue.rest);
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

// A positioned read of `count` bytes that goes on after a short or interrupted read; the bytes
// read (fewer at the end of the file), or -errno.
qint64 preadFully(int fd, void *destination, qint64 count, qint64 offset)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, static_cast<char *>(destination) + done, size_t(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
        if (got == 0)
            break;
        done += got;
    }
    return done;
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
    std::optional<QList<QByteArray>> read = readCueLines(source, nullptr);
    if (!read)
        return nullptr;
    lines = std::move(*read);
    const CdDrive::SheetFiles files = sheetFiles(source, lines);
    if (files.fault != CdDrive::SheetFault::none)
        return nullptr;
    qint64 discBytes = 0;
    for (const CdDrive::ImageFile &file : files.files) {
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
        const CdDrive::ImageAudio audio = CdDrive::imageAudio(fd, file.type);
        if (!audio.isCDAudio())
            return nullptr;
        if (audio.dataClamped)
            qCWarning(lcCdio, "The WAVE file %s holds less audio than its header says: %lld bytes are read.",
                      qPrintable(file.path), audio.dataBytes);
        ImageSegment &added = redirect.segments.back();
        added.fileOffset = audio.dataOffset;
        added.dataBytes = audio.dataBytes;
        added.bigEndian = audio.format == CdDrive::ImageFormat::rawBigEndian;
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

CdDrive::SheetFiles CdDrive::cueSheetFiles(const QString &cuePath)
{
    SheetFiles result;
    const std::optional<QList<QByteArray>> lines = readCueLines(cuePath, &result.fault);
    if (!lines)
        return result;
    return sheetFiles(cuePath, *lines);
}

std::optional<CdDrive::ImageFile> CdDrive::cueImageFile(const QString &cuePath, SheetFault *fault)
{
    const SheetFiles files = cueSheetFiles(cuePath);
    if (fault)
        *fault = files.fault;
    if (files.fault != SheetFault::none || files.files.size() != 1)
        return std::nullopt;
    return files.files.first();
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
    bool wide = false;      // a sheet in UTF-16 or UTF-32, read whole
    while (!fileLine && bytes.size() <= kMaxSheetBytes) {
        const qsizetype done = bytes.size();
        bytes.resize(done + kChunk);
        ssize_t got;
        do
            got = ::read(fd, bytes.data() + done, size_t(kChunk));
        while (got < 0 && errno == EINTR);
        bytes.truncate(done + std::max<ssize_t>(got, 0));
        const bool atEnd = got <= 0;
        // Whether the sheet is in UTF-16 or UTF-32 shows in its first bytes.
        if (done == 0 && (wide = wideEncoding(bytes).has_value())) {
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
    if (!wide)
        ::close(fd);
    if (!fileLine)
        return std::nullopt;
    const CueLine cue = splitCueLine(*fileLine);
    const auto file = cueFileName(cue.rest);
    if (!file || file->first.isEmpty() || file->first.contains('\0'))
        return std::nullopt;
    const CueImage image = resolveImageName(cuePath, file->first);
    return ImageFile{image.path, image.nativePath, cue.rest.mid(file->second).trimmed().toUpper()};
}

namespace {

constexpr char kPcmSubformatTail[14] = {0x00, 0x00, 0x00,       0x00, 0x10, 0x00,       char(0x80),
                                        0x00, 0x00, char(0xAA), 0x00, 0x38, char(0x9B), 0x71};

quint32 le32(const uchar *b)
{
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 le16(const uchar *b)
{
    return quint16(b[0] | b[1] << 8);
}

// A RIFF/WAVE file: its format chunk must come before its data chunk, and its audio must be PCM
// (plainly, or as the PCM subformat of WAVE_FORMAT_EXTENSIBLE), 16-bit 44,100 Hz stereo, for it to
// be CD audio. Every chunk is walked inside the file's bounds; a data chunk that claims more than
// the file holds is read as far as the file goes.
CdDrive::ImageAudio waveAudio(int fd, qint64 size)
{
    CdDrive::ImageAudio audio;
    audio.format = CdDrive::ImageFormat::waveBroken;
    bool haveFormat = false;
    bool pcm = false;
    int validBits = 0;
    int blockAlign = 0;
    qint64 offset = 12;
    while (offset + 8 <= size) {
        uchar header[8];
        if (preadFully(fd, header, 8, offset) != 8)
            return audio;
        const QByteArrayView id(reinterpret_cast<const char *>(header), 4);
        const qint64 chunkSize = le32(header + 4);
        const qint64 body = offset + 8;
        if (id == "fmt ") {
            if (chunkSize < 16 || body + 16 > size)
                return audio;
            uchar fmt[40] = {};
            const qint64 wanted = std::min<qint64>({chunkSize, 40, size - body});
            if (preadFully(fd, fmt, wanted, body) != wanted)
                return audio;
            audio.formatTag = le16(fmt);
            audio.channels = le16(fmt + 2);
            audio.sampleRate = le32(fmt + 4);
            blockAlign = le16(fmt + 12);
            audio.bitsPerSample = le16(fmt + 14);
            validBits = audio.bitsPerSample;
            pcm = audio.formatTag == 1;
            if (audio.formatTag == 0xFFFE && wanted >= 40 && le16(fmt + 16) >= 22) {
                validBits = le16(fmt + 18);
                audio.formatTag = le16(fmt + 24);
                pcm = audio.formatTag == 1 && std::memcmp(fmt + 26, kPcmSubformatTail, sizeof kPcmSubformatTail) == 0;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return audio;
            if (!pcm) {
                audio.format = CdDrive::ImageFormat::waveCompressed;
                return audio;
            }
            if (audio.channels != 2 || audio.sampleRate != 44100 || audio.bitsPerSample != 16 || validBits != 16
                || blockAlign != 4) {
                audio.format = CdDrive::ImageFormat::waveOtherAudio;
                return audio;
            }
            audio.format = CdDrive::ImageFormat::wave;
            audio.dataOffset = body;
            const qint64 held = std::min(chunkSize, size - body);
            audio.dataBytes = held - held % 4;
            audio.dataClamped = audio.dataBytes != chunkSize;
            return audio;
        }
        // Chunks are padded to an even length.
        offset = body + chunkSize + (chunkSize & 1);
    }
    return audio;
}

// Reads the audio at `byteOffset` of a disc made of image files, `count` bytes that lie inside
// it. A file that holds less than when it was opened gives what it still has, then ENODATA.
qint64 readImage(const std::vector<ImageSegment> &segments, char *destination, qint64 count, qint64 byteOffset)
{
    qint64 done = 0;
    for (const ImageSegment &segment : segments) {
        if (done == count)
            break;
        const qint64 at = byteOffset + done;
        if (at >= segment.discEnd() || at < segment.discStart)
            continue;
        const qint64 within = at - segment.discStart;
        const qint64 length = std::min(count - done, segment.discEnd() - at);
        // What the file holds of it, then the silence that fills out its last sector.
        const qint64 fromFile = std::clamp<qint64>(segment.dataBytes - within, 0, length);
        if (fromFile > 0) {
            // Big-endian samples are read from an even byte, so each is swapped whole.
            const qint64 first = segment.bigEndian ? within & ~qint64(1) : within;
            const qint64 last = segment.bigEndian ? std::min(segment.dataBytes, (within + fromFile + 1) & ~qint64(1))
                                                  : within + fromFile;
            std::vector<char> swapped;
            char *into = destination + done;
            if (segment.bigEndian) {
                swapped.resize(size_t(last - first));
                into = swapped.data();
            }
            const qint64 got = preadFully(segment.fd, into, last - first, segment.fileOffset + first);
            if (got < 0)
                return done > 0 ? done : got;
            if (segment.bigEndian) {
                for (qint64 i = 0; i + 1 < got; i += 2)
                    std::swap(swapped[size_t(i)], swapped[size_t(i + 1)]);
                const qint64 usable = std::min(got, last - first) - (within - first);
                if (usable > 0)
                    std::memcpy(destination + done, swapped.data() + (within - first),
                                size_t(std::min(usable, fromFile)));
            }
            if (got < last - first) {
                const qint64 usable = std::max<qint64>(0, got - (within - first));
                done += std::min(usable, fromFile);
                return done > 0 ? done : -ENODATA;
            }
            done += fromFile;
        }
        if (length > fromFile) {
            std::memset(destination + done, 0, size_t(length - fromFile));
            done += length - fromFile;
        }
    }
    return done;
}

} // namespace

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

CdDrive::ImageAudio CdDrive::imageAudio(int fd, const QByteArray &type)
{
    ImageAudio audio;
    struct stat seen { };
    const qint64 size = ::fstat(fd, &seen) == 0 ? qint64(seen.st_size) : 0;
    uchar head[12] = {};
    const qint64 got = preadFully(fd, head, 12, 0);
    auto is = [&](const char *magic, qint64 at = 0) {
        const qint64 length = qint64(std::strlen(magic));
        return got >= at + length && std::memcmp(head + at, magic, size_t(length)) == 0;
    };
    if (is("RIFF") && is("WAVE", 8))
        return waveAudio(fd, size);
    if (is("RIFF") || is("RIFX") || is("RF64"))
        audio.format = ImageFormat::riffOther;
    else if (is("fLaC"))
        audio.format = ImageFormat::flac;
    else if (is("ID3") || (type == "MP3" && got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        audio.format = ImageFormat::mp3;
    else if (is("OggS"))
        audio.format = ImageFormat::ogg;
    else if (is("FORM") && (is("AIFF", 8) || is("AIFC", 8)))
        audio.format = ImageFormat::aiff;
    else if (is("wvpk"))
        audio.format = ImageFormat::wavpack;
    else if (is("MAC "))
        audio.format = ImageFormat::monkeysAudio;
    else if (type == "BINARY" || type.isEmpty())
        audio.format = ImageFormat::raw;
    else if (type == "MOTOROLA")
        audio.format = ImageFormat::rawBigEndian;
    else
        audio.format = ImageFormat::notOfItsType;
    if (audio.isCDAudio())
        audio.dataBytes = audio.format == ImageFormat::rawBigEndian ? size & ~qint64(1) : size;
    return audio;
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
