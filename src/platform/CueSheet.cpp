#include "platform/CueSheet.h"

#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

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

namespace {

// A sheet is a few kilobytes; even one with very long text lines stays far below this.
constexpr qint64 kMaxSheetBytes = 16 * 1024 * 1024;
// A CD holds at most 99 tracks.
constexpr int kMaxTracks = 99;

// The bytes of a sheet: as many as the file holds, never more than the limit (plus one, to tell a
// sheet over it).
std::optional<QByteArray> readSheetBytes(const QByteArray &path, CueSheet::Fault *fault, int *openError)
{
    struct stat seen { };
    const int fd = openRegularFile(path, &seen);
    if (fd < 0) {
        if (openError)
            *openError = -fd;
        *fault = fd == -EINVAL ? CueSheet::Fault::notAFile : CueSheet::Fault::unreadable;
        return std::nullopt;
    }
    if (seen.st_size > kMaxSheetBytes) {
        ::close(fd);
        *fault = CueSheet::Fault::tooLarge;
        return std::nullopt;
    }
    // The file may grow while it is read: what lies past the limit is never read.
    std::optional<QByteArray> bytes = readUpTo(fd, seen.st_size, kMaxSheetBytes);
    ::close(fd);
    if (!bytes)
        *fault = CueSheet::Fault::unreadable;
    else if (bytes->size() > kMaxSheetBytes)
        *fault = CueSheet::Fault::tooLarge;
    else
        return bytes;
    return std::nullopt;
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
std::optional<QList<QByteArray>> readCueLines(const QString &cuePath, CueSheet::Fault *fault, int *openError = nullptr)
{
    CueSheet::Fault ignored = CueSheet::Fault::none;
    if (!fault)
        fault = &ignored;
    *fault = CueSheet::Fault::none;
    const std::optional<QByteArray> bytes = readSheetBytes(encodedPath(cuePath), fault, openError);
    if (!bytes)
        return std::nullopt;
    const std::optional<QByteArray> text = sheetInUtf8(*bytes);
    if (!text) {
        *fault = CueSheet::Fault::notText;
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
    QString path;          // as the sheet's text reads (for messages)
    QByteArray nativePath; // the file to open
    // When the name isn't found: the names that differ from it in letter case alone at the first
    // level of it that several match, and that level's name as the sheet writes it when it is a
    // folder (empty when it is the file itself).
    QStringList sameButForCase;
    QString folderOfCase;
};

bool exists(const QByteArray &path)
{
    struct stat seen { };
    return ::lstat(path.constData(), &seen) == 0;
}

// What a name that matches but for letter case has to be to count: the file a FILE line names, or
// a folder on the way to it.
enum class EntryKind { file, folder };

// The names in `folder` of files (or folders) that equal `name` without regard to letter case;
// a link counts as what it leads to.
QList<QByteArray> namesAlikeButForCase(const QByteArray &folder, const QString &name, EntryKind kind)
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
        if (decoded.compare(name, Qt::CaseInsensitive) != 0
            && decoded.normalized(QString::NormalizationForm_C)
                    .compare(name.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive)
                != 0)
            continue;
        struct stat seen { };
        const QByteArray path = (folder.endsWith('/') ? folder : folder + '/') + entryName;
        if (::stat(path.constData(), &seen) != 0
            || (kind == EntryKind::file ? !S_ISREG(seen.st_mode) : !S_ISDIR(seen.st_mode)))
            continue;
        found.append(entryName);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Where a FILE line's name leads, relative to the sheet's folder. The name is read by the rule of
// the sheet's text (UTF-8, else Windows-1252); when no file has that name, a file named by the
// line's very bytes is taken, or one whose name is the same text in the other Unicode normal form
// (a sheet copied between systems that compose accents differently), or the file found level by
// level where a level isn't found by its name: the one folder (or, last, the one file) in the
// folder above whose name differs from it in letter case alone (sheets written on systems that
// ignore case name "Audio/Disc.BIN" beside "audio/disc.bin"). When several match at a level,
// none is taken: they are listed.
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
    // The path is absolute and clean: its levels are the names between its slashes. Those that
    // exist as they are named are taken as they are, so only a level that isn't found is listed.
    const QStringList levels = image.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray found;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QByteArray exact = found + '/' + encodedPath(levels.at(i));
        if (exists(exact)) {
            found = exact;
            continue;
        }
        const bool last = i + 1 == levels.size();
        const QList<QByteArray> alike = namesAlikeButForCase(found.isEmpty() ? QByteArray("/") : found, levels.at(i),
                                                             last ? EntryKind::file : EntryKind::folder);
        if (alike.size() == 1) {
            found += '/' + alike.first();
            continue;
        }
        for (const QByteArray &other : alike)
            image.sameButForCase.append(decodedPath(other));
        if (!last && !alike.isEmpty())
            image.folderOfCase = levels.at(i);
        return image; // none found, or several
    }
    image.nativePath = found;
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
CueSheet::Files sheetFiles(const QString &cuePath, const QList<QByteArray> &lines)
{
    using Fault = CueSheet::Fault;
    CueSheet::Files result;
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
            // Sectors of audio and graphics (2,448 bytes each) that no program here reads.
            if (cue.rest.mid(wordEnd(cue.rest)).trimmed().toUpper() == "CDG")
                return fail(Fault::graphicsTracks, line);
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
                result.folderOfCase = image.folderOfCase;
                return result;
            }
            result.files.append({image.path, image.nativePath, cue.rest.mid(file->second).trimmed().toUpper()});
        }
    }
    if (result.files.isEmpty())
        return fail(Fault::noImageFile);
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
QList<CueSheet::Text> cueSheetText(const QList<QByteArray> &lines)
{
    QList<CueSheet::Text> text(1);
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

} // namespace

std::optional<QList<QByteArray>> CueSheet::readLines(const QString &cuePath, Fault *fault, int *openError)
{
    return readCueLines(cuePath, fault, openError);
}

CueSheet::Files CueSheet::files(const QString &cuePath, const QList<QByteArray> &lines)
{
    return sheetFiles(cuePath, lines);
}

QList<CueSheet::Text> CueSheet::text(const QList<QByteArray> &lines)
{
    return cueSheetText(lines);
}

QByteArray CueSheet::command(const QByteArray &line)
{
    return cueCommand(line);
}

CueSheet::Line CueSheet::splitLine(const QByteArray &line)
{
    const CueLine split = splitCueLine(line);
    return {split.command, split.rest};
}

std::optional<std::pair<QByteArray, qsizetype>> CueSheet::fileName(const QByteArray &rest)
{
    return cueFileName(rest);
}

std::optional<std::pair<int, qint64>> CueSheet::index(const QByteArray &rest)
{
    return cueIndex(rest);
}

std::optional<qint64> CueSheet::frames(const QByteArray &text)
{
    return cueFrames(text);
}

CueSheet::Files CueSheet::files(const QString &cuePath)
{
    Files result;
    const std::optional<QList<QByteArray>> lines = readCueLines(cuePath, &result.fault);
    if (!lines)
        return result;
    return sheetFiles(cuePath, *lines);
}

std::optional<CueSheet::ImageFile> CueSheet::imageFile(const QString &cuePath, Fault *fault)
{
    const Files sheet = files(cuePath);
    if (fault)
        *fault = sheet.fault;
    if (sheet.fault != Fault::none || sheet.files.size() != 1)
        return std::nullopt;
    return sheet.files.first();
}

std::optional<CueSheet::ImageFile> CueSheet::firstImageFile(const QString &cuePath)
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

} // namespace ripwell
