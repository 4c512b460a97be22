#include "library/LibraryStore.h"

#include "library/JsonText.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

namespace ripwell {

namespace {

const QString kIndexFileName = QStringLiteral("index.json");
const QString kCoversFolderName = QStringLiteral("Covers");

std::optional<QString> stringMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> numberMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<StoredTrack> decodeTrack(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = stringMember(object, QLatin1StringView("name"));
    const auto number = jsonInteger(object.value(QLatin1StringView("number")));
    const auto title = stringMember(object, QLatin1StringView("title"));
    const auto artist = stringMember(object, QLatin1StringView("artist"));
    const auto duration = numberMember(object, QLatin1StringView("duration"));
    const auto size = jsonInteger(object.value(QLatin1StringView("size")));
    const auto modified = numberMember(object, QLatin1StringView("modified"));
    if (!name || !number || !title || !artist || !duration || !size || !modified)
        return std::nullopt;
    return StoredTrack{*name, *number, *title, *artist, *duration, *size, *modified};
}

std::optional<StoredAlbum> decodeAlbum(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    StoredAlbum album;
    const auto folder = stringMember(object, QLatin1StringView("folder"));
    const auto title = stringMember(object, QLatin1StringView("title"));
    const auto artist = stringMember(object, QLatin1StringView("artist"));
    const QJsonValue tracks = object.value(QLatin1StringView("tracks"));
    if (!folder || !title || !artist || !tracks.isArray())
        return std::nullopt;
    const QJsonValue cover = object.value(QLatin1StringView("cover"));
    if (cover.isString())
        album.cover = cover.toString();
    else if (!cover.isUndefined() && !cover.isNull())
        return std::nullopt;
    album.folder = *folder;
    album.title = *title;
    album.artist = *artist;
    const QJsonArray array = tracks.toArray();
    album.tracks.reserve(array.size());
    for (const QJsonValue &track : array) {
        auto decoded = decodeTrack(track);
        if (!decoded)
            return std::nullopt;
        album.tracks.append(std::move(*decoded));
    }
    return album;
}

// The parts of an album entry that name files: the folder by the manifest's rule, the cover only in
// the cache's own form, each track as a plain file name. Without `root` the folder is checked as
// text only.
bool isSafeEntry(const StoredAlbum &album, const QUrl *root)
{
    if (root ? !isSafeLibraryPath(*root, album.folder) : !isSafeRelativePath(album.folder))
        return false;
    if (album.cover && !LibraryStore::isCoverName(*album.cover))
        return false;
    for (const StoredTrack &track : album.tracks)
        if (!isPlainFileName(track.name))
            return false;
    return true;
}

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
        w.value(album.folder);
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
            w.value(track.name);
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
    w.value(root);
    w.key(QStringLiteral("version"));
    w.value(version);
    w.endObject();
    return w.text();
}

std::optional<LibraryIndex> LibraryIndex::decode(const QByteArray &json)
{
    const auto parsed = parseJsonObject(json);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    LibraryIndex index;
    const auto version = jsonInteger(object.value(QLatin1StringView("version")));
    const auto root = stringMember(object, QLatin1StringView("root"));
    const QJsonValue albums = object.value(QLatin1StringView("albums"));
    if (!version || !root || !albums.isArray())
        return std::nullopt;
    const QJsonValue ripped = object.value(QLatin1StringView("rippedHereOnly"));
    if (ripped.isBool())
        index.rippedHereOnly = ripped.toBool();
    else if (!ripped.isUndefined() && !ripped.isNull())
        return std::nullopt;
    index.version = *version;
    index.root = *root;
    const QJsonArray array = albums.toArray();
    index.albums.reserve(array.size());
    for (const QJsonValue &album : array) {
        auto decoded = decodeAlbum(album);
        if (!decoded)
            return std::nullopt;
        index.albums.append(std::move(*decoded));
    }
    return index;
}

QUrl LibraryStore::defaultDirectory()
{
    QString caches = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (caches.isEmpty())
        caches = QDir::homePath() + QStringLiteral("/.cache/ripwell");
    return QUrl::fromLocalFile(caches + QStringLiteral("/Library"));
}

QUrl LibraryStore::coversFolder() const
{
    return childUrl(directory, kCoversFolderName);
}

QString LibraryStore::indexFilePath() const
{
    return filePath(childUrl(directory, kIndexFileName));
}

void LibraryStore::save(const QList<StoredAlbum> &albums, const QUrl &root, bool rippedHereOnly) const
{
    QDir().mkpath(filePath(directory));
    LibraryIndex index;
    index.version = LibraryIndex::currentVersion;
    index.root = filePath(root);
    index.rippedHereOnly = rippedHereOnly;
    index.albums = albums;
    writeFileAtomically(indexFilePath(), index.encode());
}

std::optional<LibraryIndex> LibraryStore::loadIndex(const QUrl &root) const
{
    auto index = readIndexFile(indexFilePath());
    if (!index || index->version != LibraryIndex::currentVersion || index->root != filePath(root))
        return std::nullopt;
    // The index lives outside the library and may have been edited: an entry that would lead a
    // later file operation outside the library folder is forgotten, and its folder read afresh.
    index->albums.removeIf([&root](const StoredAlbum &album) { return !isSafeEntry(album, &root); });
    return index;
}

void LibraryStore::rerootIndex(const QUrl &from, const QUrl &to) const
{
    auto index = readIndexFile(indexFilePath());
    if (!index || index->version != LibraryIndex::currentVersion || index->root != filePath(from))
        return;
    index->albums.removeIf([](const StoredAlbum &album) { return !isSafeEntry(album, nullptr); });
    save(index->albums, to, index->rippedHereOnly.value_or(false));
}

QString LibraryStore::coverName(const QByteArray &imageData)
{
    const QByteArray digest = QCryptographicHash::hash(imageData, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex()) + QStringLiteral(".jpg");
}

bool LibraryStore::isCoverName(const QString &name)
{
    if (name.size() != 36 || !name.endsWith(QLatin1String(".jpg")))
        return false;
    for (qsizetype i = 0; i < 32; ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

std::optional<QString> LibraryStore::cachedCover(const QByteArray &imageData) const
{
    const QString name = coverName(imageData);
    const QString folder = filePath(coversFolder());
    const QString finalPath = folder + QLatin1Char('/') + name;
    if (QFileInfo(finalPath).isFile())
        return name;
    QDir().mkpath(folder);

    QBuffer buffer;
    buffer.setData(imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // the stored orientation
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > thumbnailMaxPixels || image.height() > thumbnailMaxPixels)
        image = image.scaled(thumbnailMaxPixels, thumbnailMaxPixels, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel() || image.format() == QImage::Format_Indexed8)
        image = image.convertToFormat(QImage::Format_RGB32);

    // Written under a temporary name first, so that a reader never sees half a thumbnail.
    const QString tempPath = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        QFile temp(tempPath);
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return std::nullopt;
        QImageWriter writer(&temp, "jpeg");
        writer.setQuality(thumbnailJpegQuality);
        if (!writer.write(image))
            return std::nullopt; // the leftover goes with the next pruning
    }
    if (!QFile::rename(tempPath, finalPath))
        QFile::remove(tempPath); // another scan stored the same cover meanwhile
    // Only a name whose thumbnail is really there: a name without its file would make the album be
    // read again at every scan.
    if (!QFileInfo(finalPath).isFile())
        return std::nullopt;
    return name;
}

void LibraryStore::pruneCovers(const QSet<QString> &keeping) const
{
    QDir folder(filePath(coversFolder()));
    if (!folder.exists())
        return;
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (keeping.contains(name))
            continue;
        const QString path = folder.filePath(name);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

} // namespace ripwell
