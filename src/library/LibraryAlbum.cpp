/*
 * Builds the album records the library shows from stored index entries, and defines when two
 * records are equal and how they hash. Equality and hashing must change together: both treat
 * canonically equivalent spellings of texts and local paths as one. A track holds either a folder
 * and a name or a whole URL, and both forms go through url() wherever they must be compared or
 * hashed alike.
 */
#include "library/LibraryAlbum.h"

#include "library/LibraryOrdering.h"
#include "library/LibraryPaths.h"
#include "library/LibraryStore.h"

#include <QHashFunctions>

namespace ripwell {

namespace {

// Local files may match through canonically equivalent paths; other URLs must be exactly equal.
bool sameUrl(const QUrl &a, const QUrl &b)
{
    if (a == b)
        return true;
    if (a.isLocalFile() && b.isLocalFile())
        return canonicallyEqual(localPath(a), localPath(b));
    return false;
}

// Hashes the canonical form of the path, so two local spellings that sameUrl accepts get the same
// hash.
size_t hashUrl(const QUrl &url, size_t seed)
{
    return qHash(canonicalForm(url.isLocalFile() ? localPath(url) : url.toString()), seed);
}

// The path extension as the library reports it: what follows the last dot of the name, when the
// dot is not its first character. The library's own formats share one text each.
QString formatOf(const QString &name)
{
    // "a.flac" gives "FLAC" and "a.ogg" gives "OGG", while ".mp3" and "a." both give an empty
    // text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    const QStringView extension = QStringView(name).mid(dot + 1);
    // Returning one of these static strings shares its data among tracks, so no new text is
    // allocated for each.
    static const QString known[] = {QStringLiteral("MP3"), QStringLiteral("M4A"), QStringLiteral("FLAC")};
    for (const QString &format : known)
        if (extension.compare(format, Qt::CaseInsensitive) == 0)
            return format;
    return extension.toString().toUpper();
}

} // namespace

QUrl LibraryTrack::url() const
{
    return m_name.isEmpty() ? m_folder : childUrl(m_folder, m_name);
}

void LibraryTrack::setUrl(const QUrl &url)
{
    m_folder = url;
    // A name left from an earlier setFile would be joined to the new URL by url().
    m_name.clear();
}

void LibraryTrack::setFile(const QUrl &folder, const QString &name)
{
    m_folder = folder;
    m_name = name;
}

bool LibraryTrack::operator==(const LibraryTrack &other) const
{
    // Two tracks of one album folder compare by name; the URLs are joined only when they differ.
    const auto sameFile = [&] {
        return (m_name == other.m_name && m_folder == other.m_folder) || sameUrl(url(), other.url());
    };
    // The cheap number comparisons come first, so most differing tracks are told apart before any
    // URL or text work.
    return number == other.number && duration == other.duration && sameFile() && canonicallyEqual(title, other.title)
        && canonicallyEqual(artist, other.artist) && canonicallyEqual(format, other.format);
}

QString LibraryAlbum::id() const
{
    return localPath(folder);
}

bool LibraryAlbum::operator==(const LibraryAlbum &other) const
{
    // This check guards the dereference of other.coverFile below: past it, both covers are present
    // or both are absent.
    if (coverFile.has_value() != other.coverFile.has_value())
        return false;
    if (coverFile && !sameUrl(*coverFile, *other.coverFile))
        return false;
    return sameUrl(folder, other.folder) && canonicallyEqual(title, other.title)
        && canonicallyEqual(artist, other.artist) && tracks == other.tracks;
}

size_t qHash(const LibraryTrack &track, size_t seed) noexcept
{
    using ::qHash;
    QtPrivate::QHashCombine combine;
    // The joined URL is hashed, not the two stored parts, because a track set by setUrl can equal
    // one set by setFile.
    seed = combine(seed, hashUrl(track.url(), 0));
    seed = combine(seed, qHash(track.number));
    // -0 and 0 are equal durations and must hash alike.
    seed = combine(seed, qHash(track.duration == 0 ? 0.0 : track.duration));
    seed = combine(seed, qHash(canonicalForm(track.title)));
    seed = combine(seed, qHash(canonicalForm(track.artist)));
    seed = combine(seed, qHash(canonicalForm(track.format)));
    return seed;
}

size_t qHash(const LibraryAlbum &album, size_t seed) noexcept
{
    using ::qHash;
    QtPrivate::QHashCombine combine;
    seed = combine(seed, hashUrl(album.folder, 0));
    seed = combine(seed, qHash(canonicalForm(album.title)));
    seed = combine(seed, qHash(canonicalForm(album.artist)));
    // An album without a cover still contributes a value, and covers use a different seed from the
    // folder's.
    seed = combine(seed, album.coverFile ? hashUrl(*album.coverFile, 1) : size_t(0));
    // Order counts here as it does in the list comparison of operator==.
    for (const LibraryTrack &track : album.tracks)
        seed = combine(seed, qHash(track));
    return seed;
}

LibraryAlbum LibraryAlbum::fromStored(const StoredAlbum &stored, const QUrl &root, const QUrl &coversFolder)
{
    LibraryAlbum album;
    // Set before the loop below, which hands this folder to each track; QUrl is implicitly shared,
    // so the tracks share its data.
    album.folder = childUrl(root, stored.folder);
    album.title = stored.title;
    album.artist = stored.artist;
    if (stored.cover)
        album.coverFile = childUrl(coversFolder, *stored.cover);
    album.tracks.reserve(stored.tracks.size());
    for (const StoredTrack &track : stored.tracks) {
        LibraryTrack t;
        t.setFile(album.folder, track.name);
        t.number = track.number;
        t.title = track.title;
        t.artist = track.artist;
        t.duration = track.duration;
        // The format comes from the file name, since the stored track supplies none here.
        t.format = formatOf(track.name);
        album.tracks.append(std::move(t));
    }
    return album;
}

} // namespace ripwell
