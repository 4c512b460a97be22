/*
 * Turns paths between UTF-16 text and the raw bytes of the file system, and wraps system calls so
 * that they get those bytes. encodeEach is the single encoder: encodedPath collects its bytes,
 * isEncodingOf compares them and hashOfEncoding hashes them, so the three agree. decodedPath goes
 * the other way and must accept exactly the sequences encodeEach writes for valid characters;
 * otherwise a listed name would not come back as the same bytes. The file calls below encode just
 * before the system call and report failure by their return value.
 */
#include "platform/LocalPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

// The bytes of a path, handed one at a time to `put` (which returns false to stop early); false
// when `put` stopped.
template <typename Put>
bool encodeEach(QStringView path, Put &&put)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path.at(i).unicode();
        char32_t cp = u;
        // Pairs are tested before carried bytes, because the low half of a real pair can lie in
        // the same range: U+1F480 is D83D DC80, and its DC80 must not leave as byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, path.at(i + 1).unicode());
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            if (!put(char(u - 0xDC00))) // a carried byte
                return false;
            continue;
        } else if (QChar::isSurrogate(u)) {
            // Any other unpaired surrogate has no UTF-8 form and is written as U+FFFD, so such
            // text does not survive a round trip.
            cp = 0xFFFD;
        }
        bool ok = true;
        if (cp < 0x80) {
            ok = put(char(cp));
        } else if (cp < 0x800) {
            // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9; the longer forms split off six
            // bits per byte in the same way.
            ok = put(char(0xC0 | (cp >> 6))) && put(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            ok = put(char(0xE0 | (cp >> 12))) && put(char(0x80 | ((cp >> 6) & 0x3F))) && put(char(0x80 | (cp & 0x3F)));
        } else {
            ok = put(char(0xF0 | (cp >> 18))) && put(char(0x80 | ((cp >> 12) & 0x3F)))
                && put(char(0x80 | ((cp >> 6) & 0x3F))) && put(char(0x80 | (cp & 0x3F)));
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QByteArray encodedPath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size() + 8);
    encodeEach(path, [&out](char c) {
        out.append(c);
        return true;
    });
    return out;
}

bool isEncodingOf(QStringView path, QByteArrayView bytes)
{
    qsizetype at = 0;
    // The bound is checked before the read, and the first difference ends the encoding. Bytes left
    // over fail the size test below: "ab" against "abc" matches twice but stops at 2 of 3.
    const bool matched = encodeEach(path, [&](char c) { return at < bytes.size() && bytes[at++] == c; });
    return matched && at == bytes.size();
}

size_t hashOfEncoding(QStringView path)
{
    // FNV-1a over the bytes, the same as hashOfBytes.
    size_t h = size_t(14695981039346656037ULL);
    // The uchar cast keeps a byte such as 0xF6 from being sign-extended where char is signed.
    // Start value, multiplier and step order must stay equal to those in hashOfBytes, or a path
    // and its bytes would hash apart.
    encodeEach(path, [&h](char c) {
        h = (h ^ uchar(c)) * size_t(1099511628211ULL);
        return true;
    });
    return h;
}

size_t hashOfBytes(QByteArrayView bytes)
{
    size_t h = size_t(14695981039346656037ULL);
    for (const char c : bytes)
        h = (h ^ uchar(c)) * size_t(1099511628211ULL);
    return h;
}

QString decodedPath(const QByteArray &path)
{
    const auto *b = reinterpret_cast<const unsigned char *>(path.constData());
    const qsizetype n = path.size();
    QString out;
    out.reserve(n);
    // A position past the end counts as no continuation, so a sequence cut off by the end of the
    // input is carried byte by byte. The limits narrow the second byte where the lead byte demands
    // it.
    auto continuation = [&](qsizetype at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < n && b[at] >= low && b[at] <= high;
    };
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = b[i];
        int length = 0;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only start overlong forms, so they match no branch and keep length
            // 0.
            length = continuation(i + 1) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // No overlong forms and no encoded surrogates: those are bytes to carry.
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            length = continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            // F4 8F is the start of the last code points, up to U+10FFFF; a higher second byte
            // would go beyond Unicode.
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            length = continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
        }
        char32_t cp = 0;
        switch (length) {
        case 0:
            // Only this one byte is carried and decoding resumes at the next: C3 28 becomes U+DCC3
            // and "(". ASCII never gets here, so the result stays within U+DC80 to U+DCFF.
            out.append(QChar(char16_t(0xDC00 + c)));
            ++i;
            continue;
        case 1:
            cp = c;
            break;
        case 2:
            cp = (char32_t(c & 0x1F) << 6) | (b[i + 1] & 0x3F);
            break;
        case 3:
            cp = (char32_t(c & 0x0F) << 12) | (char32_t(b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
            break;
        default:
            cp = (char32_t(c & 0x07) << 18) | (char32_t(b[i + 1] & 0x3F) << 12) | (char32_t(b[i + 2] & 0x3F) << 6)
                | (b[i + 3] & 0x3F);
            break;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += length;
    }
    return out;
}

QString decodedPath(const char *path)
{
    // fromRawData borrows the bytes without copying, which is enough because they are needed only
    // during this call. The pointer must not be null and the text must end in a zero byte.
    return decodedPath(QByteArray::fromRawData(path, qsizetype(std::strlen(path))));
}

QString shownName(const QString &name)
{
    // Each unpaired surrogate is replaced one for one, so the length stays the same. The original
    // byte is lost, so the result is for display and cannot lead back to the file.
    QString text = name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

bool hasCarriedBytes(const QString &path)
{
    for (const QChar c : path)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            return true;
    return false;
}

QUrl fileUrl(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || !hasCarriedBytes(path))
        return QUrl::fromLocalFile(path);
    // The path's bytes, percent-encoded: the same URL fromLocalFile gives for a path of UTF-8 names.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encodedPath(path).toPercentEncoding("/"));
}

QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    // A replacement character in the decoded path may stand for bytes that are not UTF-8; the
    // URL's own bytes tell.
    if (!path.contains(QChar(QChar::ReplacementCharacter)) || !url.host().isEmpty())
        return QDir::cleanPath(path);
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing: "%F6" becomes byte F6 and
    // then U+DCF6. A genuine U+FFFD in a name also comes this way and decodes to itself. URLs with
    // a host were left to toLocalFile, which puts the host into the path.
    return QDir::cleanPath(decodedPath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
}

QString fileNameOf(const QUrl &url)
{
    const QString name = url.fileName();
    if (!name.contains(QChar(QChar::ReplacementCharacter)))
        return name;
    // Going through localPath brings back the bytes that fileName replaced; a URL that is not
    // local gives "" here.
    const QString path = localPath(url);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isOnRemovableVolume(const QString &path)
{
    // The test is on the text alone, with no look at the disk, so it also answers for a drive that
    // is away. The closing slash keeps "/mnt2/x" from matching.
    static const char *const prefixes[] = {"/Volumes/", "/media/", "/run/media/", "/mnt/"};
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    // The desktop mounts network shares below the user's runtime folder: /run/user/<uid>/gvfs/.
    static const QRegularExpression gvfs(QStringLiteral("^/run/user/[0-9]+/gvfs/."));
    return gvfs.match(path).hasMatch();
}

bool pathExists(const QString &path)
{
    struct stat st;
    // Any failure of stat reads as missing, including a parent folder that may not be searched.
    return !path.isEmpty() && ::stat(encodedPath(path).constData(), &st) == 0;
}

bool isFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encodedPath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isNameTaken(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(encodedPath(path).constData(), &st) == 0;
}

QString canonicalPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // With a null buffer realpath allocates the result itself, so it has to be freed once
    // decodedPath has made its own text.
    char *resolved = ::realpath(encodedPath(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString out = decodedPath(resolved);
    std::free(resolved);
    return out;
}

bool makeFolders(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (isFolder(path))
        return true;
    // Cleaning drops a trailing slash, so that the last slash really separates the parent. For
    // "/a" it is at 0 and for "a" at -1; both end the recursion.
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makeFolders(clean.left(slash)))
        return false;
    // EEXIST is success if a folder stands there, since another process may have made it after the
    // check above. The process's umask still narrows 0777.
    return ::mkdir(encodedPath(clean).constData(), 0777) == 0 || (errno == EEXIST && isFolder(clean));
}

bool isDeviceNode(const QString &path)
{
    struct stat st;
    return ::stat(encodedPath(path).constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

bool removeFile(const QString &path)
{
    // A name that was already missing counts as removed; a folder is refused by unlink and gives
    // false.
    return !path.isEmpty() && (::unlink(encodedPath(path).constData()) == 0 || errno == ENOENT);
}

bool openFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    int flags = O_CLOEXEC;
    // ReadWrite contains both single flags, so it has to be tested first.
    if (mode.testFlag(QIODevice::ReadOnly) && mode.testFlag(QIODevice::WriteOnly))
        flags |= O_RDWR;
    else if (mode.testFlag(QIODevice::WriteOnly))
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // O_EXCL makes the call fail when the name exists, even as a dangling link.
    if (mode.testFlag(QIODevice::NewOnly))
        flags |= O_CREAT | O_EXCL;
    const int fd = ::open(encodedPath(path).constData(), flags, 0666);
    if (fd < 0)
        return false;
    // NewOnly has done its work in ::open, so the QFile gets the mode without it. On success the
    // QFile owns the descriptor.
    if (!file.open(fd, mode & ~QIODevice::OpenMode(QIODevice::NewOnly), QFileDevice::AutoCloseHandle)) {
        // close may overwrite errno, so it is saved first; a zero becomes EIO so that the caller
        // finds a reason.
        const int e = errno;
        ::close(fd);
        errno = e ? e : EIO;
        return false;
    }
    return true;
}

} // namespace ripwell
