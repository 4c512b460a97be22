#include "library/LibraryStore.h"

#include "engine/Artwork.h"
#include "engine/Error.h"
#include "engine/Sha256.h"
#include "library/IndexReader.h"
#include "library/JsonText.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"
#include "platform/OwnFolder.h"
#include "platform/OwnNames.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

// Set when a thumbnail was written without a wait for the device; the next index save waits once
// for all of them. A rescan that made no thumbnail then saves without waiting on the whole drive.
std::atomic<bool> g_thumbnailsAwaitSync{false};

const QString kIndexFileName = QStringLiteral("index.json");
const QString kCoversFolderName = QStringLiteral("Covers");

// The parts of an album entry that name files: the folder by the manifest's rule, the cover only in
// the cache's own form, each track as a plain file name.
bool isSafeEntry(const StoredAlbum &album)
{
    if (!isSafeRelativePath(album.folder))
        return false;
    if (album.cover && !LibraryStore::isCoverName(*album.cover))
        return false;
    for (const StoredTrack &track : album.tracks)
        if (!isPlainFileName(track.name))
            return false;
    return true;
}

// The store's folder and its Covers folder are the program's own below whatever folder holds them.
constexpr int kStoreLevels = 1;
constexpr int kCoversLevels = 2;

std::optional<LibraryIndex> readIndexFile(const QString &path)
{
    const auto content = readWholeFile(path);
    if (!content)
        return std::nullopt;
    return LibraryIndex::decode(*content);
}

} // namespace

QByteArray LibraryIndex::encode() const
{
    JsonWriter w(false, true);
    w.beginObject();
    w.key(QStringLiteral("albums"));
    w.beginArray();
    for (const StoredAlbum &album : albums) {
        w.beginObject();
        w.key(QStringLiteral("artist"));
        w.value(album.artist);
        if (album.cover) {
            w.key(QStringLiteral("cover"));
            w.value(*album.cover);
        }
        w.key(QStringLiteral("folder"));
        w.value(shownName(album.folder));
        if (hasCarriedBytes(album.folder)) {
            w.key(QStringLiteral("folderBytes"));
            w.value(bytesText(album.folder));
        }
        w.key(QStringLiteral("title"));
        w.value(album.title);
        w.key(QStringLiteral("tracks"));
        w.beginArray();
        for (const StoredTrack &track : album.tracks) {
            w.beginObject();
            w.key(QStringLiteral("artist"));
            w.value(track.artist);
            w.key(QStringLiteral("duration"));
            w.value(track.duration);
            w.key(QStringLiteral("modified"));
            w.value(track.modified);
            w.key(QStringLiteral("name"));
            w.value(shownName(track.name));
            if (hasCarriedBytes(track.name)) {
                w.key(QStringLiteral("nameBytes"));
                w.value(bytesText(track.name));
            }
            w.key(QStringLiteral("number"));
            w.value(track.number);
            w.key(QStringLiteral("size"));
            w.value(track.size);
            w.key(QStringLiteral("title"));
            w.value(track.title);
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }
    w.endArray();
    if (rippedHereOnly) {
        w.key(QStringLiteral("rippedHereOnly"));
        w.value(*rippedHereOnly);
    }
    w.key(QStringLiteral("root"));
    w.value(shownName(root));
    if (hasCarriedBytes(root)) {
        w.key(QStringLiteral("rootBytes"));
        w.value(bytesText(root));
    }
    w.key(QStringLiteral("version"));
    w.value(version);
    w.endObject();
    return w.text();
}

std::optional<LibraryIndex> LibraryIndex::decode(const QByteArray &json)
{
    return readIndexText(json);
}

QUrl LibraryStore::defaultDirectory()
{
    QString caches = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (caches.isEmpty())
        caches = QDir::homePath() + QStringLiteral("/.cache/ripwell");
    return fileUrl(caches + QStringLiteral("/Library"));
}

QUrl LibraryStore::coversFolder() const
{
    return childUrl(directory, kCoversFolderName);
}

QString LibraryStore::indexFilePath() const
{
    return localPath(childUrl(directory, kIndexFileName));
}

void LibraryStore::save(const QList<StoredAlbum> &albums, const QUrl &root, bool rippedHereOnly) const
{
    const OwnFolder folder(localPath(directory), OwnFolder::Mode::create, kStoreLevels);
    if (!folder.isOpen())
        return;
    LibraryIndex index;
    index.version = LibraryIndex::currentVersion;
    index.root = localPath(root);
    index.rippedHereOnly = rippedHereOnly;
    index.albums = albums;
    // The thumbnails are written without a wait each; the index that names them only once they
    // are all on the device.
    if (g_thumbnailsAwaitSync.exchange(false))
        syncFileSystemOf(localPath(coversFolder()));
    writeFileAtomically(folder.descriptor(), kIndexFileName, index.encode());
}

std::optional<LibraryIndex> LibraryStore::loadIndex(const QUrl &root) const
{
    auto index = readIndexFile(indexFilePath());
    if (!index || index->version != LibraryIndex::currentVersion || index->root != localPath(root))
        return std::nullopt;
    // The index lives outside the library and may have been edited: an entry that would lead a
    // later file operation outside the library folder is forgotten, and its folder read afresh.
    index->albums.removeIf([](const StoredAlbum &album) { return !isSafeEntry(album); });
    return index;
}

void LibraryStore::rerootIndex(const QUrl &from, const QUrl &to) const
{
    auto index = readIndexFile(indexFilePath());
    if (!index || index->version != LibraryIndex::currentVersion || index->root != localPath(from))
        return;
    index->albums.removeIf([](const StoredAlbum &album) { return !isSafeEntry(album); });
    save(index->albums, to, index->rippedHereOnly.value_or(false));
}

QString LibraryStore::coverName(const QByteArray &imageData)
{
    // The crypto library's SHA-256 (the one the rips and the move use) is many times faster than
    // Qt's own on a cover of half a megabyte; both give the same digest.
    QByteArray digest;
    try {
        digest = Sha256::hash(imageData);
    } catch (const Error &) {
        digest = QCryptographicHash::hash(imageData, QCryptographicHash::Sha256);
    }
    return QString::fromLatin1(digest.left(16).toHex()) + QStringLiteral(".jpg");
}

namespace {

// The one rule of a thumbnail that is there: a regular file (not a link) with content. Thumbnails
// are not waited for one by one, so a crash can leave one of no bytes; it counts as missing and is
// made again.
bool isThumbnailEntry(bool isRegularFile, qint64 size)
{
    return isRegularFile && size > 0;
}

} // namespace

bool LibraryStore::isThumbnailFile(const QString &path)
{
    struct stat st;
    return ::lstat(encodedPath(path).constData(), &st) == 0 && isThumbnailEntry(S_ISREG(st.st_mode), st.st_size);
}

bool LibraryStore::isOwnCoversName(const QString &name)
{
    // An upper-case UUID with hyphens is what an earlier version named its unfinished thumbnails.
    return isCoverName(name) || isTemporaryNameOf(name, &isCoverName) || isUpperUuidName(name);
}

bool LibraryStore::isCoverName(const QString &name)
{
    return isLowerHexName(name, 32, u".jpg");
}

namespace {

// The thumbnails being made right now, by path: albums that share a cover and are read at the
// same time make it once, the others wait for it and then find it in place.
struct ThumbnailsInProgress {
    std::mutex mutex;
    std::condition_variable done;
    QSet<QString> paths;
};

ThumbnailsInProgress &thumbnailsInProgress()
{
    static ThumbnailsInProgress inProgress;
    return inProgress;
}

// Holds the right to make one thumbnail for as long as it lives.
class ThumbnailClaim {
public:
    explicit ThumbnailClaim(QString path) : m_path(std::move(path))
    {
        ThumbnailsInProgress &p = thumbnailsInProgress();
        std::unique_lock lock(p.mutex);
        p.done.wait(lock, [&] { return !p.paths.contains(m_path); });
        p.paths.insert(m_path);
    }
    ~ThumbnailClaim()
    {
        ThumbnailsInProgress &p = thumbnailsInProgress();
        {
            std::lock_guard lock(p.mutex);
            p.paths.remove(m_path);
        }
        p.done.notify_all();
    }
    ThumbnailClaim(const ThumbnailClaim &) = delete;
    ThumbnailClaim &operator=(const ThumbnailClaim &) = delete;

private:
    QString m_path;
};

} // namespace

std::optional<QString> LibraryStore::cachedCover(const QByteArray &imageData) const
{
    const QString name = coverName(imageData);
    const QString path = localPath(coversFolder());
    // A link or anything else standing where Covers belongs is set aside first: a thumbnail is
    // never written into the folder it leads to.
    const OwnFolder folder(path, OwnFolder::Mode::create, kCoversLevels);
    if (!folder.isOpen())
        return std::nullopt;
    const auto isThumbnail = [&folder, &name] {
        qint64 size = 0;
        const bool isRegularFile = folder.hasFile(name, &size);
        return isThumbnailEntry(isRegularFile, size);
    };
    if (isThumbnail())
        return name;
    const ThumbnailClaim claim(path + QLatin1Char('/') + name);
    if (isThumbnail())
        return name; // made by another album's read while this one waited

    std::optional<QImage> decoded = decodeImageScaled(imageData, thumbnailMaxPixels);
    if (!decoded)
        return std::nullopt;
    QImage image = std::move(*decoded);
    if (image.hasAlphaChannel() || image.format() == QImage::Format_Indexed8)
        image = image.convertToFormat(QImage::Format_RGB32);

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(thumbnailJpegQuality);
        if (!writer.write(image))
            return std::nullopt;
    }
    // Renamed into place, so that a reader never sees half a thumbnail and a link of that name is
    // replaced rather than written through. Only a name whose thumbnail is really there is given
    // out: a name without its file would make the album be read again at every scan.
    const bool written = writeFileAtomically(folder.descriptor(), name, jpeg, false);
    g_thumbnailsAwaitSync = true;
    if (!written || !isThumbnail())
        return std::nullopt;
    return name;
}

LibraryStore::CoversListing LibraryStore::listCovers(const QUrl &folder)
{
    CoversListing listing;
    const OwnFolder covers(localPath(folder), OwnFolder::Mode::existing, kCoversLevels);
    for (const OwnFolder::File &file : covers.files(&isOwnCoversName)) {
        listing.files.append(file.name);
        // Every file listed is a regular one.
        if (isCoverName(file.name) && isThumbnailEntry(true, file.size))
            listing.thumbnails.insert(file.name);
    }
    return listing;
}

void LibraryStore::pruneCovers(const QSet<QString> &keeping) const
{
    pruneCovers(keeping, listCovers());
}

void LibraryStore::pruneCovers(const QSet<QString> &keeping, const CoversListing &listing) const
{
    // Opened afresh without following a link: should a link have taken the place of Covers since
    // it was listed, nothing is removed. Only the cache's own names go, and only regular files.
    const OwnFolder folder(localPath(coversFolder()), OwnFolder::Mode::existing, kCoversLevels);
    if (!folder.isOpen())
        return;
    for (const QString &name : listing.files) {
        if (!keeping.contains(name))
            folder.removeFile(name, &isOwnCoversName);
    }
}

} // namespace ripwell
