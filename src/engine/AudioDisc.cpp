#include "engine/AudioDisc.h"

#include "platform/CueSheet.h"
#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QChar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

const QString kTOCFileName = QStringLiteral(".TOC.plist");
const QString kTrackFileExtension = QStringLiteral("aiff");
const QString kGenericTrackName = QStringLiteral("Audio Track");
// A table of contents takes a few kilobytes in either encoding.
constexpr qsizetype kMaxTOCFileBytes = 1024 * 1024;

// A refused permission is the one failure the user can do something about (grant access);
// every other file error reaches the caller as it is.
[[noreturn]] void throwFileError(int errnoValue, const QString &path)
{
    if (errnoValue == EACCES || errnoValue == EPERM)
        throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::accessDenied);
    throw FileError::fromErrno(errnoValue, path);
}

// Reads ".TOC.plist", which the volume may hold as anything: only a regular file of a size a
// table of contents can have is read. The open neither waits (a FIFO) nor follows a final link;
// a device, FIFO, folder, link or oversized file is no property list.
QByteArray readTOCFile(const QString &path)
{
    const QByteArray native = encodedPath(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw PropertyListError(
                RipwellText::tr("“%1” is a link, not the file a disc’s table of contents is kept in.")
                    .arg(kTOCFileName));
        throwFileError(errno, path);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throwFileError(errno, path);
    if (S_ISDIR(info.st_mode))
        throw PropertyListError(
            RipwellText::tr("“%1” is a folder, not the file a disc’s table of contents is kept in.").arg(kTOCFileName));
    if (S_ISFIFO(info.st_mode))
        throw PropertyListError(RipwellText::tr("“%1” is a named pipe, not the file a disc’s table of contents is "
                                                "kept in.")
                                    .arg(kTOCFileName));
    if (!S_ISREG(info.st_mode))
        throw PropertyListError(
            RipwellText::tr("“%1” is a device, not the file a disc’s table of contents is kept in.").arg(kTOCFileName));
    if (info.st_size > kMaxTOCFileBytes)
        throw PropertyListError(
            RipwellText::tr("“%1” is larger than any table of contents of a disc.").arg(kTOCFileName));

    std::optional<QByteArray> contents = readUpTo(fd, info.st_size, kMaxTOCFileBytes);
    if (!contents)
        throwFileError(errno, path);
    // The file may grow while it is read.
    if (contents->size() > kMaxTOCFileBytes)
        throw PropertyListError(
            RipwellText::tr("“%1” is larger than any table of contents of a disc.").arg(kTOCFileName));
    return *std::move(contents);
}

// The table of contents of the volume at `root`. What is wrong with it names the file: the user
// is told about the folder's table, not about data in general.
TOC readTOC(const QString &root)
{
    const QByteArray data = readTOCFile(root + QLatin1Char('/') + kTOCFileName);
    try {
        return TOC::fromPlistData(data);
    } catch (const PropertyListError &) {
        throw PropertyListError(
            RipwellText::tr("“%1” can’t be read: it isn’t a property list, or it is damaged.").arg(kTOCFileName));
    } catch (const TOC::ParseError &) {
        throw TOC::ParseError(TOC::ParseErrorCode::unreadable,
                              RipwellText::tr("“%1” holds no table of contents a CD can have.").arg(kTOCFileName));
    }
}

// The names in a folder, shallow, without hidden ones.
QStringList listVisibleNames(const QString &folder)
{
    DIR *dir = ::opendir(encodedPath(folder).constData());
    if (!dir)
        throwFileError(errno, folder);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0)
                throwFileError(error, folder);
            break;
        }
        const QString name = decodedPath(entry->d_name);
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    return names;
}

// The leading run of numeric characters (any Unicode number, tested per code point).
QString leadingNumericRun(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    qsizetype count = 0;
    while (count < points.size() && QChar::isNumber(points[count]))
        ++count;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), count);
}

// Only plain ASCII digits that fit in 64 bits make a track number.
std::optional<qint64> parseDecimal(const QString &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString fileNameWithoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString fileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

bool isSpaceOrTab(char32_t c)
{
    return c == 0x09 || QChar::category(c) == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString &text)
{
    QList<uint> points = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && isSpaceOrTab(points[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(points[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + begin, end - begin);
}

QString lastPathComponent(const QUrl &url)
{
    const QString path = url.isLocalFile() ? localPath(url) : QDir::cleanPath(url.path());
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

AudioDisc::LoadError::LoadError(Code code) : CodedError(code, messageFor(code))
{
}

QString AudioDisc::LoadError::messageFor(Code code)
{
    switch (code) {
    case Code::accessDenied:
        return RipwellText::tr("Access to the disc was denied.");
    case Code::noAudioTracks:
        return RipwellText::tr("This disc doesn’t contain any audio tracks.");
    case Code::timedOut:
        return RipwellText::tr("The drive didn’t respond. The disc may be damaged or dirty.");
    }
    return QString();
}

QString AudioDisc::LoadError::timedOutMessage(const QUrl &volumeURL)
{
    if (!namesDiscImage(volumeURL))
        return messageFor(Code::timedOut);
    return RipwellText::tr("Reading the disc image “%1” took too long: it or the files it names stopped answering.")
        .arg(shownName(lastPathComponent(volumeURL)));
}

bool AudioDisc::namesDiscImage(const QUrl &volumeURL)
{
    return volumeURL.isLocalFile() && CueSheet::isSheetPath(localPath(volumeURL));
}

AudioDisc::AudioDisc(QUrl volumeURL, QString volumeName, TOC toc, QList<Track> tracks)
    : volumeURL(std::move(volumeURL)), volumeName(std::move(volumeName)), toc(std::move(toc)), tracks(std::move(tracks))
{
}

std::optional<QString> AudioDisc::Track::titleFromFileName(const QUrl &fileURL)
{
    const QString base = fileNameWithoutExtension(lastPathComponent(fileURL));
    const QString rest = trimSpacesAndTabs(base.mid(leadingNumericRun(base).size()));
    if (rest.isEmpty() || rest.compare(kGenericTrackName, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return rest;
}

AudioDisc AudioDisc::load(const QUrl &volumeURL)
{
    // A mounted volume is a folder; a device node, a disc image or another scheme is a drive. A
    // link that leads to nothing is no folder either: the disc image's checks say where it leads.
    if (volumeURL.isLocalFile()) {
        struct stat seen { };
        const QByteArray path = encodedPath(localPath(volumeURL));
        if (::stat(path.constData(), &seen) != 0 ? ::lstat(path.constData(), &seen) != 0 || !S_ISLNK(seen.st_mode)
                                                 : S_ISDIR(seen.st_mode))
            return loadFolder(volumeURL);
    }
    return loadFromDrive(volumeURL);
}

bool AudioDisc::sourceIsPresent(const QUrl &volumeURL)
{
    if (!volumeURL.isLocalFile())
        return true;
    const QString path = localPath(volumeURL);
    if (path.startsWith(QLatin1String("/dev/")))
        return true;
    struct stat seen { };
    if (::stat(encodedPath(path).constData(), &seen) != 0)
        return false;
    if (S_ISDIR(seen.st_mode))
        return ::lstat(encodedPath(path + QLatin1Char('/') + kTOCFileName).constData(), &seen) == 0;
    return true;
}

namespace {

// The mount id of an open descriptor's file system, from /proc/self/fdinfo; -1 when unknown.
int mountIdOf(int descriptor)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(descriptor));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (!line.startsWith("mnt_id:"))
            continue;
        bool ok = false;
        const int id = line.mid(7).trimmed().toInt(&ok);
        return ok ? id : -1;
    }
    return -1;
}

// Whether the mount numbered `id` is still mounted (a drive unmounted, even lazily while files
// on it are open, leaves the list).
bool isMounted(int id)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return true;
    const QByteArray prefix = QByteArray::number(id) + ' ';
    for (const QByteArray &line : mounts.readAll().split('\n'))
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace

OpenedDiscSource::OpenedDiscSource(const QUrl &volumeURL) : m_url(volumeURL)
{
    if (!volumeURL.isLocalFile())
        return;
    const QString path = localPath(volumeURL);
    if (path.startsWith(QLatin1String("/dev/")))
        return;
    // Not blocking on a FIFO, and never the program's terminal.
    m_descriptor = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_descriptor < 0)
        return;
    struct stat info { };
    if (::fstat(m_descriptor, &info) != 0) {
        ::close(std::exchange(m_descriptor, -1));
        return;
    }
    m_isFolder = S_ISDIR(info.st_mode);
    m_mountId = mountIdOf(m_descriptor);
}

OpenedDiscSource::~OpenedDiscSource()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool OpenedDiscSource::isPresent() const
{
    if (m_descriptor < 0)
        return AudioDisc::sourceIsPresent(m_url);
    struct stat info { };
    if (::fstat(m_descriptor, &info) != 0)
        return false;
    if (m_isFolder) {
        if (::faccessat(m_descriptor, encodedPath(kTOCFileName).constData(), F_OK, 0) != 0)
            return false;
    } else if (info.st_nlink == 0) {
        return false;
    }
    return m_mountId < 0 || isMounted(m_mountId);
}

AudioDisc AudioDisc::loadFolder(const QUrl &volumeURL)
{
    const QString root = localPath(volumeURL);
    const TOC toc = readTOC(root);

    QHash<qint64, QString> fileByNumber;
    for (const QString &name : listVisibleNames(root)) {
        if (fileExtension(name).toLower() != kTrackFileExtension)
            continue;
        const auto number = parseDecimal(leadingNumericRun(name));
        if (!number)
            continue;
        fileByNumber.insert(*number, root + QLatin1Char('/') + name);
    }

    QList<Track> tracks;
    for (const TOC::Track &t : toc.audioTracks()) {
        const auto file = fileByNumber.constFind(t.number);
        if (file == fileByNumber.cend())
            continue;
        const QUrl fileURL = fileUrl(*file);
        tracks.append(Track{t.number, double(toc.sectorCount(t.number)) / double(kSectorsPerSecond), fileURL,
                            Track::titleFromFileName(fileURL), std::nullopt});
    }
    if (tracks.isEmpty())
        throw LoadError(LoadErrorCode::noAudioTracks);

    return AudioDisc(volumeURL, lastPathComponent(volumeURL), toc, tracks);
}

} // namespace ripwell
