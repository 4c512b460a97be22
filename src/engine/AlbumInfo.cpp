#include "engine/AlbumInfo.h"

#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"
#include "engine/AudioDisc.h"

#include <QChar>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ripwell {

namespace {

// Longest name, in UTF-8 bytes, that a folder or file name may have; well inside every common
// file system's 255-byte limit, leaving room for a number and an extension.
constexpr qsizetype kMaxPathComponentBytes = 180;

bool isForbiddenInName(char32_t c)
{
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default: {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    }
    }
}

// White space and line breaks: every Z category, U+0009–U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// Spaces and tabs only (Zs and U+0009); line breaks are not blank here.
bool isSpaceOrTab(char32_t c)
{
    return c == 0x09 || QChar::category(c) == QChar::Separator_Space;
}

bool isAllSpacesOrTabs(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    return std::all_of(points.cbegin(), points.cend(), isSpaceOrTab);
}

// Trims code points matching `predicate` at both ends.
QString trimmedBy(const QList<uint> &points, bool (*predicate)(char32_t))
{
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && predicate(points[begin]))
        ++begin;
    while (end > begin && predicate(points[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + begin, end - begin);
}

// The text cut to at most `maxBytes` of UTF-8 by dropping whole user-perceived characters at
// the end, so no multi-byte character or combining sequence is cut in half.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype best = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    for (qsizetype boundary = finder.toNextBoundary(); boundary != -1; boundary = finder.toNextBoundary()) {
        bytes += text.mid(previous, boundary - previous).toUtf8().size();
        if (bytes > maxBytes)
            break;
        best = boundary;
        previous = boundary;
    }
    return text.left(best);
}

// The first `count` user-perceived characters.
QString leftCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

qint64 wholeSeconds(double value)
{
    // Far beyond any real duration; clamped so the conversion stays defined.
    constexpr double maxSeconds = 9.0e18;
    return qint64(std::min(value, maxSeconds));
}

} // namespace

QString AlbumInfo::displayTitle() const
{
    return title.isEmpty() ? RipwellText::tr("Unknown Album") : title;
}

QString AlbumInfo::displayArtist() const
{
    return artist.isEmpty() ? RipwellText::tr("Unknown Artist") : artist;
}

std::optional<TrackInfo> AlbumInfo::track(qint64 number) const
{
    for (const TrackInfo &t : tracks) {
        if (t.number == number)
            return t;
    }
    return std::nullopt;
}

AlbumInfo AlbumInfo::normalized() const
{
    AlbumInfo album = *this;
    album.title = displayTitle();
    album.artist = displayArtist();
    for (TrackInfo &t : album.tracks) {
        if (isAllSpacesOrTabs(t.title))
            t.title = placeholderTrackTitle(t.number);
    }
    return album;
}

AlbumInfo AlbumInfo::placeholder(const QList<qint64> &trackNumbers)
{
    AlbumInfo album;
    album.discNumber = 1;
    album.discCount = 1;
    album.isCompilation = false;
    for (qint64 number : trackNumbers)
        album.tracks.append(TrackInfo{number, placeholderTrackTitle(number), QString()});
    return album;
}

AlbumInfo makeInitialAlbum(const AudioDisc &disc)
{
    QList<qint64> numbers;
    for (const AudioDisc::Track &track : disc.tracks)
        numbers.append(track.number);
    AlbumInfo album = AlbumInfo::placeholder(numbers);
    if (disc.volumeName.compare(AudioDisc::untitledName, Qt::CaseInsensitive) != 0)
        album.title = disc.volumeName;
    // The CD-Text performer names the album's artist; a track's own performer is kept only where
    // it differs from the album's, so that the others follow edits of the album artist.
    if (disc.performer)
        album.artist = *disc.performer;
    for (int i = 0; i < disc.tracks.size() && i < album.tracks.size(); ++i) {
        if (disc.tracks[i].fileTitle)
            album.tracks[i].title = *disc.tracks[i].fileTitle;
        if (disc.tracks[i].performer && *disc.tracks[i].performer != album.artist)
            album.tracks[i].artist = *disc.tracks[i].performer;
    }
    return album;
}

size_t qHash(const TrackInfo &track, size_t seed) noexcept
{
    return qHashMulti(seed, track.number, track.title, track.artist);
}

size_t qHash(const AlbumInfo &album, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, album.title, album.artist, album.year, album.genre, album.discNumber, album.discCount,
                          album.isCompilation, album.releaseID.has_value());
    if (album.releaseID)
        h = qHash(*album.releaseID, h);
    h = ::qHash(qint64(album.tracks.size()), h);
    for (const TrackInfo &t : album.tracks)
        h = qHash(t, h);
    return h;
}

QString placeholderTrackTitle(qint64 number)
{
    return RipwellText::tr("Track %lld").replace(QStringLiteral("%lld"), QString::number(number));
}

QString sanitizedPathComponent(const QString &name)
{
    // Scalar by scalar, so a tab or line break anywhere becomes "-" before the trim below.
    QList<uint> points = name.toUcs4();
    for (uint &c : points) {
        if (isForbiddenInName(c))
            c = U'-';
    }
    QString cleaned = trimmedBy(points, &isWhitespaceOrNewline);

    qsizetype leading = 0;
    while (leading < cleaned.size() && cleaned.at(leading) == QLatin1Char('.'))
        ++leading;
    cleaned.remove(0, leading);
    while (cleaned.endsWith(QLatin1Char('.')))
        cleaned.chop(1);
    // Dots around white space (". .") leave a name of blanks and dots, which names nothing; a name
    // with anything else in it stays as it always was, so folders already made keep matching.
    const QList<uint> rest = cleaned.toUcs4();
    if (std::all_of(rest.cbegin(), rest.cend(), [](uint c) { return c == U'.' || isWhitespaceOrNewline(c); }))
        cleaned.clear();

    cleaned = cutToUtf8Bytes(cleaned, kMaxPathComponentBytes);
    if (cleaned.isEmpty())
        return QStringLiteral("Untitled");
    return cleaned;
}

QString relativeFolder(FolderLayout layout, const AlbumInfo &album)
{
    const QString artist = sanitizedPathComponent(album.displayArtist());
    switch (layout) {
    case FolderLayout::artistAlbum:
        return artist + QLatin1Char('/') + sanitizedPathComponent(album.displayTitle());
    case FolderLayout::artistYearAlbum:
        if (!album.year.isEmpty()) {
            return artist + QLatin1Char('/')
                + sanitizedPathComponent(leftCharacters(album.year, 4) + QStringLiteral(" - ") + album.displayTitle());
        }
        return artist + QLatin1Char('/') + sanitizedPathComponent(album.displayTitle());
    case FolderLayout::album:
        return sanitizedPathComponent(album.displayTitle());
    case FolderLayout::flat:
        return QString();
    }
    return QString();
}

QString trackFileName(const TrackInfo &track, const AlbumInfo &album, const QString &fileExtension)
{
    QString number = QString::asprintf("%02lld", static_cast<long long>(track.number));
    if (album.discCount > 1)
        number = QString::number(album.discNumber) + QLatin1Char('-') + number;
    QString title = track.title;
    if (album.isCompilation && !track.artist.isEmpty())
        title = track.artist + QStringLiteral(" - ") + track.title;
    return number + QLatin1Char(' ') + sanitizedPathComponent(title) + QLatin1Char('.') + fileExtension;
}

QUrl uniqueFileURL(const QUrl &url)
{
    const QString path = localPath(url);
    // A dangling link counts as taken too: renaming onto it would replace the link.
    auto taken = [](const QString &p) { return isNameTaken(p); };
    if (!taken(path))
        return url;

    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString fileName = path.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();

    for (qint64 n = 2;; ++n) {
        QString candidate = folder + base + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!taken(candidate))
            return fileUrl(candidate);
    }
}

QString formatTrackTime(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("--:--");
    const qint64 s = seconds < 0 ? 0 : wholeSeconds(std::floor(seconds));
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString widestTrackTime()
{
    return formatTrackTime(59 * 60 + 59);
}

QString cutTrackTime(double seconds)
{
    return std::isfinite(seconds) && seconds >= 3600 ? formatTrackTime(seconds) : QString();
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("--");
    const qint64 s = seconds < 0 ? 0 : wholeSeconds(std::ceil(seconds));
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s");
    if (s < 3600)
        return QString::asprintf("%lld min %02lld s", s / 60, s % 60);
    return QString::asprintf("%lld h %02lld min %02lld s", s / 3600, (s % 3600) / 60, s % 60);
}

} // namespace ripwell
