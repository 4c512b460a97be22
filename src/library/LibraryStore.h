#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ripwell {

// One audio file of an album in the library index.
struct StoredTrack {
    QString name; // the file name inside the album folder, with extension
    qint64 number = 0;
    QString title;
    QString artist;
    double duration = 0; // seconds
    qint64 size = 0;     // bytes, when scanned
    double modified = 0; // content modification time when scanned, seconds since 2001-01-01 00:00:00 UTC

    bool operator==(const StoredTrack &) const = default;
};

// One album of the library index.
struct StoredAlbum {
    QString folder; // relative to the library folder, "/" between levels; "" for the library folder itself
    QString title;
    QString artist;
    std::optional<QString> cover; // file name inside Covers (32 lower-case hex digits + ".jpg")
    QList<StoredTrack> tracks;    // in album order

    bool operator==(const StoredAlbum &) const = default;
};

// The content of index.json.
struct LibraryIndex {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QString root; // file-system path of the scanned library folder
    std::optional<bool> rippedHereOnly;
    QList<StoredAlbum> albums;

    bool operator==(const LibraryIndex &) const = default;

    // Compact JSON, slashes escaped as \/. A folder, track name or root that is not UTF-8 is written
    // as its shown form with its bytes beside it ("folderBytes", "nameBytes", "rootBytes"; see
    // bytesText), so the file stays one that versions without those keys read as before.
    QByteArray encode() const;
    // Strict: a missing required key or a wrong type anywhere gives nothing. Unknown keys are ignored.
    // Entries are not checked for safety here; see LibraryStore::loadIndex.
    static std::optional<LibraryIndex> decode(const QByteArray &json);
};

// What the scans learned about the library folder, kept in the caches folder: index.json and the
// Covers thumbnails. Nothing in it is precious; every operation blocks, may run on any thread and
// reports no error.
struct LibraryStore {
    QUrl directory;

    bool operator==(const LibraryStore &) const = default;

    // <user cache folder>/Library; not created until the first save.
    static QUrl defaultDirectory();

    QUrl coversFolder() const;
    QString indexFilePath() const;

    // Writes index.json atomically for that library folder; a failure keeps the previous file.
    void save(const QList<StoredAlbum> &albums, const QUrl &root, bool rippedHereOnly) const;

    // The saved index when it is of the current version and belongs to `root`, else nothing.
    // Album entries that are not safe inside the library (a folder leaving it, a cover name not of
    // the cache's own form, a track name that is not a plain file name) are dropped.
    std::optional<LibraryIndex> loadIndex(const QUrl &root) const;

    // Saves the index of `from` again as the index of `to` (absent scope flag counts as false).
    void rerootIndex(const QUrl &from, const QUrl &to) const;

    // Makes sure the thumbnail of that image is in Covers and returns its file name; nothing when
    // no thumbnail could be made. An image already cached is not decoded again.
    std::optional<QString> cachedCover(const QByteArray &imageData) const;

    // The files of the cache's own names (isOwnCoversName) that Covers held when it was listed,
    // and which of them are thumbnails (isThumbnailFile).
    struct CoversListing {
        QStringList files;
        QSet<QString> thumbnails;
    };
    // Lists Covers (or another folder of thumbnails) once, with one look at each entry; empty when
    // it cannot be listed, or when a link or anything but a folder of the program's own stands at
    // the store's folder or at Covers.
    CoversListing listCovers() const { return listCovers(coversFolder()); }
    static CoversListing listCovers(const QUrl &folder);

    // Removes every file of the cache's own names in Covers that is not kept. Anything else there
    // (a folder, a link, a file of another name) is the user's and stays, and so does a Covers
    // folder that is a link.
    void pruneCovers(const QSet<QString> &keeping) const;
    // The same over an earlier listing of Covers: a file made since is not looked at.
    void pruneCovers(const QSet<QString> &keeping, const CoversListing &listing) const;

    // The cache name of an image: the first 16 bytes of its SHA-256 digest in lower-case hex + ".jpg".
    static QString coverName(const QByteArray &imageData);
    static bool isCoverName(const QString &name);
    // A name the cache gives its files: a thumbnail's, or one of a thumbnail still being written.
    static bool isOwnCoversName(const QString &name);
    // Whether the thumbnail at `path` is there: a regular file (not a link) with content. One of
    // no bytes is what a crash can leave of a thumbnail not yet on the device; it counts as missing.
    static bool isThumbnailFile(const QString &path);

    static constexpr int thumbnailMaxPixels = 480;
    static constexpr int thumbnailJpegQuality = 82;
};

} // namespace ripwell
